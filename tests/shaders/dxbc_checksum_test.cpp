// The container checksum must match what the platform compiler writes (reference
// containers), and any change to a container must be caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dxbc_checksum.h"
#include "dxbc_reference_blobs.h"

namespace {

using ReRaz::DxbcReference::k_blobs;

// Makes a byte copy that a test can alter or shorten while the reference container stays as it is.
std::vector<unsigned char> bytes_of(const ReRaz::DxbcReference::Blob& blob)
{
    std::vector<unsigned char> v(blob.bytes);
    std::memcpy(v.data(), blob.words, blob.bytes);
    return v;
}

TEST(DxbcChecksum, MatchesPlatformCompilerContainers)
{
    for (const auto& blob : k_blobs) {
        SCOPED_TRACE(blob.name);
        std::uint32_t sum[4];
        rz_dxbc_checksum(blob.words, blob.bytes, sum);
        // Word 0 is the magic, so the four checksum words are words 1 to 4.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sum[i], blob.words[1 + i]) << "word " << i;
        EXPECT_EQ(rz_dxbc_validate(blob.words, blob.bytes), nullptr);
    }
}

TEST(DxbcChecksum, DetectsAnyChangedByte)
{
    for (const auto& blob : k_blobs) {
        SCOPED_TRACE(blob.name);
        // The first chunk's first data byte, one in the middle, the last one.
        const std::size_t first_data = blob.words[8] + 8;
        // Word 8 holds the first chunk's offset. A chunk opens with 8 bytes, its tag and its size,
        // so its data starts 8 bytes further on.
        for (std::size_t at : {first_data, blob.bytes / 2, blob.bytes - 1}) {
            std::vector<unsigned char> v = bytes_of(blob);
            v[at] ^= 0x01;
            EXPECT_STREQ(rz_dxbc_validate(v.data(), v.size()), "checksum mismatch") << "byte " << at;
        }
        std::vector<unsigned char> v = bytes_of(blob);
        // This time the last byte of the stored 16-byte checksum changes, not the data it covers.
        v[RZ_DXBC_CHECKSUM_OFFSET + 15] ^= 0x80;
        EXPECT_STREQ(rz_dxbc_validate(v.data(), v.size()), "checksum mismatch");
    }
}

TEST(DxbcChecksum, RejectsMalformedContainers)
{
    const auto& blob = k_blobs[0];
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        const char* reason;
    };
    const std::uint32_t size = static_cast<std::uint32_t>(blob.bytes);
    const std::uint32_t first_chunk = blob.words[8];
    // Each change breaks the checksum too, so these reasons appear only if the structure is
    // checked first. The chunk count 0x40000000 times 4 bytes an entry is 0 in 32 bits, so a
    // wrapped product would let it pass. The offset size - 4 leaves no room for the 8 bytes that
    // open a chunk.
    const Case cases[] = {
        {"magic", 0, 0x43425845, "bad magic"},
        {"version", 20, 2, "unknown container version"},
        {"declared size", 24, size + 4, "declared size differs from the data size"},
        {"chunk count", 28, 0x40000000, "chunk table exceeds the container"},
        {"chunk offset", 32, size - 4, "chunk offset out of bounds"},
        {"chunk size", first_chunk + 4, size, "chunk data exceeds the container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> v = bytes_of(blob);
        std::memcpy(v.data() + c.offset, &c.value, 4);
        EXPECT_STREQ(rz_dxbc_validate(v.data(), v.size()), c.reason);
    }

    std::vector<unsigned char> v = bytes_of(blob);
    EXPECT_NE(rz_dxbc_validate(v.data(), v.size() - 4), nullptr) << "truncated";
    // The fixed header takes 32 bytes up to the chunk offsets; 16 bytes end inside the checksum.
    EXPECT_NE(rz_dxbc_validate(v.data(), 16), nullptr) << "shorter than a header";
}

}  // namespace
