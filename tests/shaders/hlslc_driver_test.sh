#!/usr/bin/env bash
# Checks the hlslc driver itself (runs natively): Direct3D 9 budgets are enforced,
# failures leave no output, outputs are deterministic, includes and the depfile work.
#
#   tests/shaders/hlslc_driver_test.sh <path to hlslc>
set -uo pipefail

hlslc=${1:?usage: $0 <hlslc>}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
passed=0
failed=0

check() {  # check <description> <condition command...>
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what" >&2
  fi
}

# refuses <description> <expected message part> <hlslc arguments...>
refuses() {
  local what=$1 message=$2
  shift 2
  rm -f out.h
  if "$hlslc" "$@" -Fh out.h -Vn k_out >log 2>&1; then
    check "$what: accepted" false
  else
    check "$what: message" grep -q -- "$message" log
    check "$what: no output left" test ! -e out.h
  fi
}

accepts() {
  local what=$1
  shift
  rm -f out.h
  "$hlslc" "$@" -Fh out.h -Vn k_out >log 2>&1
  check "$what: exit status" test $? -eq 0
  check "$what: header written" grep -q 'static const unsigned char k_out\[' out.h
}

cat >chain.hlsl <<'EOF'
float4 main(float4 c : COLOR0) : COLOR
{
    [unroll] for (int i = 0; i < N; ++i)
        c = c * c + 0.25;
    return c;
}
EOF
cat >chain_vs.hlsl <<'EOF'
float4 main(float4 p : POSITION) : POSITION
{
    [unroll] for (int i = 0; i < N; ++i)
        p = p * p + 0.25;
    return p;
}
EOF
# Swizzles the compiler core lowers into per-component copies (71 slots
# before the copies are cleaned away, 36 after).
cat >swizzle.hlsl <<'EOF2'
float4 main(float4 c : COLOR0) : COLOR
{
    float4 r = c;
    [unroll] for (int i = 0; i < N; ++i)
        r = r.wzyx * 0.5 + r.yxwz;
    return r;
}
EOF2
# N values alive at once: N + 1 temporaries.
{
  echo 'float4 main(float4 p : POSITION) : POSITION'
  echo '{'
  for i in $(seq 0 15); do echo "    float4 v$i = p * $((i + 1)).0 + p.wzyx;"; done
  echo '    float4 r = v0;'
  for i in $(seq 1 15); do printf '#if N > %d\n    r = r * v%d;\n#endif\n' "$i" "$i"; done
  echo '    return r;'
  echo '}'
} >live.hlsl

accepts "ps_2_0 within its arithmetic slots" -T ps_2_0 -D N=10 chain.hlsl
refuses "ps_2_0 over its 64 arithmetic slots" "ps_2_0 allows 64 arithmetic instruction slots" \
  -T ps_2_0 -D N=40 chain.hlsl
accepts "ps_3_0 takes the same shader" -T ps_3_0 -D N=40 chain.hlsl
accepts "ps_2_0 swizzle chain fits once its copies are gone" -T ps_2_0 -D N=12 swizzle.hlsl
refuses "vs_2_0 over its 256 slots" "vs_2_0 allows 256 instruction slots" -T vs_2_0 -D N=150 chain_vs.hlsl
accepts "vs_2_0 at its 12 temporaries" -T vs_2_0 -D N=11 live.hlsl
refuses "vs_2_0 over its 12 temporaries" "vs_2_0 allows 12 temporary registers" -T vs_2_0 -D N=12 live.hlsl
refuses "unsupported Direct3D 9 profile" "not supported" -T ps_1_1 chain.hlsl
refuses "geometry shader profile" "geometry shaders are not supported" -T gs_4_0 chain.hlsl

printf 'float4 main() : SV_Target { return undeclared; }\n' >broken.hlsl
refuses "compile error" "undeclared" -T ps_4_0 broken.hlsl

# Shader model 4 reads an array of a constant buffer with a register index: a
# four-bone skinning shader over a 162-row bone array stays small (it came out at
# 55 KB when each index copied the whole array into temporaries).
cat >skin.hlsl <<'EOF'
cbuffer cbBones : register(b3) { float4 g_Rows[162]; };
float4 main(float3 p : POSITION, uint4 bones : BLENDINDICES0, float4 w : BLENDWEIGHT0) : SV_Position
{
    float3 r = 0;
    [unroll] for (int k = 0; k < 4; ++k)
        r += float3(dot(float4(p, 1), g_Rows[bones[k] + 0]), dot(float4(p, 1), g_Rows[bones[k] + 1]),
                    dot(float4(p, 1), g_Rows[bones[k] + 2])) * w[k];
    return float4(r, 1);
}
EOF
"$hlslc" -T vs_4_0 -Fo skin.dxbc -Fc skin.txt skin.hlsl >log 2>&1
check "indexed constant array compiles" test $? -eq 0
check "indexed constant array stays under 6 KB" test "$(stat -c %s skin.dxbc)" -lt 6144
check "indexed constant buffer declared dynamically indexed" grep -q 'cb3\[162\], dynamicIndexed' skin.txt
check "indexed constant array not copied" bash -c '! grep -q indexableTemp skin.txt'

# Batch: one process compiles many variants, each equal to its single compile.
printf 'float4 main() : SV_Target { return K + BASE; }\nfloat4 vs(float4 p : POSITION) : SV_Position { return p * K; }\n' >batch.hlsl
printf 'ps_4_0 main b0.dxbc K=1\n\nvs_4_0 vs b1.dxbc K=2 BASE=0.5\n' >batch.list
"$hlslc" -batch batch.list -D BASE=0.25 -MF batch.d batch.hlsl >log 2>&1
check "batch compiles" test $? -eq 0
"$hlslc" -T ps_4_0 -E main -D BASE=0.25 -D K=1 -Fo s0.dxbc batch.hlsl >log 2>&1
"$hlslc" -T vs_4_0 -E vs -D BASE=0.5 -D K=2 -Fo s1.dxbc batch.hlsl >log 2>&1
check "batch line 1 equals its single compile" cmp -s b0.dxbc s0.dxbc
check "batch line 2 equals its single compile (its macro wins)" cmp -s b1.dxbc s1.dxbc
check "batch depfile names the first output" grep -q '^b0.dxbc:' batch.d
printf 'ps_4_0 main c0.dxbc K=1\nps_4_0 main c1.dxbc K=undeclared\n' >bad.list
"$hlslc" -batch bad.list -D BASE=0 batch.hlsl >log 2>&1
check "batch with a failing line fails" test $? -ne 0
check "batch failure names the output" grep -q 'for c1.dxbc' log
check "batch failure leaves no output for that line" test ! -e c1.dxbc

# Includes: "..." next to the including file first, then -I; <...> only -I.
mkdir -p src/sub lib
printf '#include "sub/near.hlsli"\n#include <far.hlsli>\nfloat4 main() : SV_Target { return near() + far(); }\n' \
  >src/main.hlsl
printf '#include "helper.hlsli"\nfloat4 near() { return helper(); }\n' >src/sub/near.hlsli
printf 'float4 helper() { return 0.5; }\n' >src/sub/helper.hlsli
printf 'float4 far() { return 0.25; }\n' >lib/far.hlsli
"$hlslc" -T ps_4_0 -I lib -Fo a.dxbc -Fh a.h -Vn k_a -MF a.d src/main.hlsl >log 2>&1
check "includes resolve" test $? -eq 0
for f in src/main.hlsl src/sub/near.hlsli src/sub/helper.hlsli lib/far.hlsli; do
  check "depfile lists $f" grep -q -- "$f" a.d
done
check "depfile names the header" grep -q '^a.h:' a.d
check "raw output is a container" test "$(head -c 4 a.dxbc)" = DXBC
"$hlslc" -T ps_4_0 -I lib -Fo b.dxbc src/main.hlsl >log 2>&1
check "output is deterministic" cmp -s a.dxbc b.dxbc
printf '#include <far.hlsli>\nfloat4 main() : SV_Target { return far(); }\n' >lib/angle.hlsl
refuses "<...> does not search the source directory" "far.hlsli" -T ps_4_0 -I src lib/angle.hlsl
sed 's/<far.hlsli>/"far.hlsli"/' lib/angle.hlsl >lib/quoted.hlsl
accepts '"..." searches the source directory' -T ps_4_0 -I src lib/quoted.hlsl

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
