#!/bin/bash
# Makes the compressed sound fixtures from tones made by sox: Ogg Vorbis files
# with and without loop comments and Ogg Opus files of several layouts.
#   make-fixtures.sh OUTPUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -b 16 -c 2 "$tmp/stereo44.wav" synth 1 sine 440 sine 660 gain -6
sox -n -r 48000 -b 16 -c 2 "$tmp/stereo48.wav" synth 1 sine 440 sine 660 gain -6
sox -n -r 48000 -b 16 -c 1 "$tmp/mono48.wav" synth 0.5 sine 1000 gain -6
sox -n -r 48000 -b 16 -c 6 "$tmp/six48.wav" synth 0.25 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800 gain -9
enc() { oggenc -Q --serial 1 -q 2 "$@"; }
enc -o "$out/tone.ogg" "$tmp/stereo44.wav"
sox -n -r 44100 -b 16 -c 2 "$tmp/long44.wav" synth 4 sine 300-900 sine 500 gain -6
enc -c LOOPSTART=44100 -c LOOPLENGTH=88200 -o "$out/stream_loop.ogg" "$tmp/long44.wav"
enc -c LOOPSTART=44100 -c LOOPLENGTH=88200 -o "$out/loop_both.ogg" "$tmp/stereo44.wav"
enc -c LOOPSTART=1000 -o "$out/loop_start.ogg" "$tmp/stereo44.wav"
enc -c LOOPLENGTH=500 -o "$out/loop_length.ogg" "$tmp/stereo44.wav"
enc -c loopstart=1000 -c looplength=500 -o "$out/loop_lower.ogg" "$tmp/stereo44.wav"
enc -c LOOPSTART=-5 -o "$out/loop_negative.ogg" "$tmp/stereo44.wav"
# Loop ends at the last 64-bit value, one past it, and both tags at the largest.
enc -c LOOPSTART=4611686018427387904 -c LOOPLENGTH=4611686018427387903 -o "$out/loop_end_last.ogg" "$tmp/stereo44.wav"
enc -c LOOPSTART=4611686018427387904 -c LOOPLENGTH=4611686018427387904 -o "$out/loop_end_past.ogg" "$tmp/stereo44.wav"
enc -c LOOPSTART=9223372036854775807 -c LOOPLENGTH=9223372036854775807 -o "$out/loop_end_max.ogg" "$tmp/stereo44.wav"
# Chained Vorbis: a second of 44.1 kHz stereo followed by half a second in
# its own format, in another rate and channel count, and in another channel
# count only. A chained part needs a serial number of its own; the first is
# encoded finely enough to take several pages (the library skips a first
# part of one page).
enc -q 6 -o "$tmp/head.ogg" "$tmp/stereo44.wav"
sox -n -r 44100 -b 16 -c 2 "$tmp/half44s.wav" synth 0.5 sine 880 sine 990 gain -6
sox -n -r 22050 -b 16 -c 1 "$tmp/half22m.wav" synth 0.5 sine 880 gain -6
sox -n -r 44100 -b 16 -c 1 "$tmp/half44m.wav" synth 0.5 sine 880 gain -6
for f in half44s half22m half44m; do
  oggenc -Q --serial 2 -q 2 -o "$tmp/$f.ogg" "$tmp/$f.wav"
  cat "$tmp/head.ogg" "$tmp/$f.ogg" >"$out/chain_$f.ogg"
done
opusenc --quiet --serial 1 "$tmp/stereo48.wav" "$out/tone.opus"
opusenc --quiet --serial 1 "$tmp/mono48.wav" "$out/mono.opus"
opusenc --quiet --serial 1 "$tmp/six48.wav" "$out/six.opus"
opusenc --quiet --serial 1 "$tmp/stereo44.wav" "$out/from44.opus"
# The platform converters' inputs with independent reference decodes: ADPCM
# and mu-law WAVE files (sox decodes them), an MP3 (lame decodes it; lame's
# decode drops the encoder delay) and PCM WAVE files for Media Foundation.
sox -n -r 44100 -b 16 -c 2 "$tmp/mp3src.wav" synth 4 sine 300-900 sine 500 gain -6
lame --quiet --cbr -b 128 "$tmp/mp3src.wav" "$out/tone.mp3"
lame --quiet --decode "$out/tone.mp3" "$out/tone_mp3_ref.wav"
# A quarter second of 22050 Hz mono (5512 frames, an odd byte count at the
# duration's word): Media Foundation's length must still be whole frames.
sox -n -r 22050 -b 16 -c 1 "$tmp/short22.wav" synth 0.25 sine 440 gain -6
lame --quiet --cbr -b 64 "$tmp/short22.wav" "$out/short.mp3"
lame --quiet --decode "$out/short.mp3" "$out/short_mp3_ref.wav"
# Three seconds of stereo without the encoder's information frame: only the
# decoder knows where it ends.
sox -n -r 44100 -b 16 -c 2 "$tmp/three44.wav" synth 3 sine 440 sine 660 gain -6
lame --quiet --cbr -b 128 -t "$tmp/three44.wav" "$out/notag.mp3"
sox -n -r 22050 -b 16 -c 1 "$tmp/mono22.wav" synth 1 sine 440 gain -6
sox "$tmp/stereo44.wav" -e ima-adpcm "$out/ima.wav"
sox "$tmp/stereo44.wav" -e ms-adpcm "$out/msadpcm.wav"
sox "$tmp/mono22.wav" -e u-law "$out/ulaw.wav"
for f in ima msadpcm ulaw; do sox "$out/$f.wav" -e signed-integer -b 16 "$out/${f}_ref.wav"; done
sox -n -r 44100 -b 16 -c 2 "$out/ten44.wav" synth 10 sine 440 sine 660 gain -6
sox -n -r 48000 -b 24 -c 6 "$out/six24.wav" synth 0.2 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800 gain -9
# Loose and packed copies of the files the loaders read (packsrc becomes pack.diz).
mkdir -p "$out/packsrc"
sox -n -r 48000 -b 16 -c 2 "$out/tone48.wav" synth 0.5 sine 440 sine 660 gain -6
cp "$out/tone48.wav" "$out/tone.ogg" "$out/tone.opus" "$out/packsrc/"
touch "$out/.made"
