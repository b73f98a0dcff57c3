# run-host.sh: the last step of both launchers, sourced by them. The array
# 'host' holds the command that starts fxhost.exe; run_host hands it the
# arguments. The effect window needs an X display: without one, a panel
# --screenshot runs on Xvfb and any other panel run is refused (its --help
# needs no display).
run_host() {
  if [ "${1:-}" = panel ] && [ -z "${DISPLAY:-}" ]; then
    case " $* " in
      *" --help "*|*" -h "*) ;;
      *" --screenshot "*) exec xvfb-run -a -s "-screen 0 1280x1024x24" "${host[@]}" "$@" ;;
      *) echo "engrave: panel needs an X display (DISPLAY is not set)" >&2; exit 2 ;;
    esac
  fi
  exec "${host[@]}" "$@"
}
