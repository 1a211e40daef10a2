# Sourced by the scripts and checks that serve a page with the fake forecast
# site (tests/support/fake_site) on 127.0.0.1.
#
#   start_fake_site PROGRAM PAGE DIR
#
# starts PROGRAM serving PAGE, with its output in DIR/site.port and
# DIR/site.log, and waits up to 10 s for the port it prints as its first line
# once it listens. Sets site_pid as soon as the site runs, so the caller's
# clean-up can stop it (kill "$site_pid"), and site_port once it listens;
# returns 1 with the site's log on standard error when it does not start.
start_fake_site() {
  local program=$1 page=$2 dir=$3 _
  "$program" "$page" >"$dir/site.port" 2>"$dir/site.log" &
  site_pid=$!
  site_port=""
  for _ in $(seq 100); do
    # A whole line, so that a port half written is not taken.
    if [ "$(wc -l <"$dir/site.port")" -ge 1 ]; then
      site_port=$(head -n 1 "$dir/site.port")
      break
    fi
    kill -0 "$site_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! [[ $site_port =~ ^[0-9]+$ ]]; then
    echo "the fake site did not start: $(cat "$dir/site.log")" >&2
    return 1
  fi
}
