#!/usr/bin/env bash
# Makes the committed movie fixtures of the movie tests with Debian's ffmpeg (VP8 and Vorbis encoders, test
# patterns and tones) and mkvtoolnix (container variants), and the tables of what mkvinfo reads in each file.
#   apt-get install ffmpeg mkvtoolnix perl
#   tests/audio/video/data/make_movies.sh
# Files (all small, committed):
#   av.webm             96x54 test pattern at 30 frames per second and a stereo 44100 Hz tone, 1 s: SimpleBlocks,
#                       clusters of known size, cues present, Xiph-laced codec private data
#   odd_video.webm      65x37 test pattern, 10 frames, video only
#   odd_av.webm         65x37 test pattern and a mono 22050 Hz tone, 0.3 s
#   mono_audio.webm     a mono 22050 Hz tone, 0.5 s, audio only
#   groups.webm         av.webm remuxed by mkvmerge into Block groups with laced audio and without cues
#   unknown_size.webm   av.webm with every cluster's size rewritten as "unknown" (same length, same bytes otherwise)
#   three_tracks.webm   av.webm with a third track, an Opus tone (a track the player cannot use)
#   av_video.ivf        the video stream of av.webm copied into IVF (the reference for the decoder test)
#   av_audio.ogg        the sound stream of av.webm copied into Ogg (the reference for the Vorbis test)
#   av.sub              subtitles for av.webm (lines end in CR LF)
#   NAME.frames         per frame of NAME.webm as mkvinfo lists them: track number, timestamp in ns, size
set -euo pipefail
cd "$(dirname "$0")"
ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff -f lavfi -i testsrc=size=96x54:rate=30 -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 1 -ac 2 \
   -c:v libvpx -b:v 200k -g 15 -c:a libvorbis -q:a 0 -fflags +bitexact av.webm
ff -f lavfi -i testsrc=size=65x37:rate=30 -frames:v 10 -c:v libvpx -b:v 100k -an odd_video.webm
ff -f lavfi -i testsrc=size=65x37:rate=30 -f lavfi -i "sine=frequency=660:sample_rate=22050" -t 0.3 -ac 1 \
   -c:v libvpx -b:v 100k -c:a libvorbis -q:a 0 odd_av.webm
ff -f lavfi -i "sine=frequency=330:sample_rate=22050" -t 0.5 -ac 1 -c:a libvorbis -q:a 0 -vn mono_audio.webm
mkvmerge -q --webm --engage no_simpleblocks --no-cues -o groups.webm av.webm
ff -i av.webm -f lavfi -i "sine=frequency=550:sample_rate=48000" -map 0 -map 1 -t 1 -c:v copy -c:a:0 copy -c:a:1 libopus \
   three_tracks.webm
# Cluster id 1F 43 B6 75, then its size: every value bit of the size set means "unknown".
perl -0777 -ne 'my $d = $_; 
  while ($d =~ /\x1f\x43\xb6\x75/g) { my $p = pos($d); my $b = ord(substr($d, $p, 1)); my $n = 1;
    $n++ while $n < 8 && !($b & (0x80 >> ($n - 1)));
    substr($d, $p, $n) = chr(0xFF >> ($n - 1)) . ("\xff" x ($n - 1)); pos($d) = $p + $n; }
  print $d' av.webm >unknown_size.webm
ff -i av.webm -c:v copy -an -f ivf av_video.ivf
ff -i av.webm -c:a copy -vn -f ogg av_audio.ogg

# Subtitle files end their lines in CR LF.
printf '{100,400,LINE_ONE}\r\n{400,900,LINE_TWO}\r\n' >av.sub

# mkvinfo's frame list: "track number N, K frame(s), timestamp H:MM:SS.NNNNNNNNN" and K "Frame with size S" lines.
for f in av odd_video mono_audio groups unknown_size three_tracks; do
  mkvinfo -v "$f.webm" | awk '
    /track number [0-9]+, [0-9]+ frame\(s\), timestamp/ {
      match($0, /track number [0-9]+/); track = substr($0, RSTART + 13, RLENGTH - 13)
      match($0, /timestamp [0-9:.]+/); t = substr($0, RSTART + 10, RLENGTH - 10)
      split(t, p, ":"); split(p[3], s, ".")
      ns = ((p[1] * 60 + p[2]) * 60 + s[1]) * 1000000000 + s[2] + 0
      next }
    /Frame with size/ { printf "%s %.0f %s\n", track, ns, $NF }' >"$f.frames"
done
