#!/usr/bin/env bash
# Start-up of the note program: the time from starting plimsor to its window
# being shown, beside a bare Qt window of the same size (bench_bare_window), the
# floor any Qt window pays, and beside the same window showing one Chinese
# label, the floor any Qt note with text pays: its first text makes Qt list the
# system's fonts through fontconfig and open a CJK font, which an empty window
# never does. All programs quit right after their first expose
# (CORVANE_EXIT_WHEN_SHOWN=1), and the whole process is timed with a monotonic
# clock. Runs are interleaved so that drift in the machine hits all alike.
#
# Usage: bench/note_startup.sh [build-dir] [runs]     (defaults: build, 10)
# Runs under a private Xvfb when there is one, else on the offscreen platform.
set -euo pipefail

build_dir=${1:-build}
runs=${2:-10}
bin=$(cd "$build_dir/bin" && pwd)
for program in plimsor bench_bare_window; do
  if [ ! -x "$bin/$program" ]; then
    echo "missing $bin/$program: cmake --build $build_dir --target plimsor bench_bare_window" >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Working directories as the main program leaves them: settings without the
# countdown or auto-visit, no skin; the second one holds a sound.wav (a quarter
# second of silence), which makes plimsor load the media stack.
mkdir "$work/plain" "$work/sound"
for folder in plain sound; do
  printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' \
    '<config auto_close="0" close_interval="5" auto_visit="0" request_interval="1" language="0">' \
    '<filter>' '</filter>' '</config>' > "$work/$folder/config.xml"
done
perl -e 'my $n = 4000; print "RIFF", pack("V", 36 + $n), "WAVEfmt ", pack("VvvVVvv", 16, 1, 1, 8000, 16000, 2, 16),
         "data", pack("V", $n), "\0" x $n' > "$work/sound/sound.wav"

if command -v Xvfb >/dev/null; then
  exec 3<> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$work/display")"
  export QT_QPA_PLATFORM=xcb
  platform="Xvfb $DISPLAY"
else
  export QT_QPA_PLATFORM=offscreen
  platform="offscreen"
fi
export CORVANE_EXIT_WHEN_SHOWN=1
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# For reference, plimsor with the media stack loaded at start as if it were
# linked in (it is a module loaded only for a sound.wav; this row shows why).
media_library=$(ldd "$bin/plimsor_sound.so" 2>/dev/null | awk '/libQt6Multimedia/ { print $3 }')

echo "note start-up: start to first expose, $runs runs each, interleaved, on $platform"
perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e '
  my ($runs, $bin, $work, $media) = @ARGV;
  # The programs complain about the missing audio server and the like; keep
  # that out of the figures.
  open(my $console, ">&", \*STDERR) or die;
  open(STDERR, ">>", "$work/programs.log") or die;
  my @cases = (
    [ "bare Qt window (floor)", "$work/plain", "$bin/bench_bare_window" ],
    [ "bare, Chinese label",    "$work/plain", "$bin/bench_bare_window", undef, "--chinese-label" ],
    [ "plimsor",                "$work/plain", "$bin/plimsor" ],
    [ "plimsor with sound.wav", "$work/sound", "$bin/plimsor" ],
  );
  push @cases, [ "plimsor, media linked", "$work/plain", "$bin/plimsor", $media ] if $media;
  my (%ms, %cpu);
  sub run_once {
    my ($label, $folder, $program, $preload, @options) = @_;
    chdir $folder or die "$folder: $!\n";
    local $ENV{LD_PRELOAD} = $preload if $preload;
    my ($u0, $s0, $cu0, $cs0) = times;
    my $start = clock_gettime(CLOCK_MONOTONIC);
    system($program, @options, "博客", "文章", "http://example.invalid/a", "57", "abc") == 0
      or do {
        print $console "$program failed ($?):\n";
        open(my $log, "<", "$work/programs.log") and print {$console} <$log>;
        exit 1;
      };
    my $elapsed = (clock_gettime(CLOCK_MONOTONIC) - $start) * 1000;
    my ($u1, $s1, $cu1, $cs1) = times;
    push @{$ms{$label}}, $elapsed;
    $cpu{$label} += ($cu1 - $cu0 + $cs1 - $cs0) * 1000;
  }
  run_once(@$_) for @cases;    # warm the page cache and the font cache
  %ms = (); %cpu = ();
  for (1 .. $runs) { run_once(@$_) for @cases; }
  my %median;
  printf "%-24s %9s %9s %9s %10s\n", "", "median", "min", "max", "CPU/run";
  for my $case (@cases) {
    my $label = $case->[0];
    my @t = sort { $a <=> $b } @{$ms{$label}};
    my $n = @t;
    $median{$label} = $n % 2 ? $t[$n / 2] : ($t[$n / 2 - 1] + $t[$n / 2]) / 2;
    printf "%-24s %6.1f ms %6.1f ms %6.1f ms %7.0f ms\n", $label, $median{$label}, $t[0], $t[-1], $cpu{$label} / $n;
  }
  printf "plimsor / floor, median: %.2fx (goal: at most 1.1x)\n",
    $median{"plimsor"} / $median{"bare Qt window (floor)"};
  printf "plimsor / Chinese label, median: %.2fx\n", $median{"plimsor"} / $median{"bare, Chinese label"};
' "$runs" "$bin" "$work" "$media_library"
