# The root crontab as the reboot services edit it: lines are appended on
# start and removed by a marker on stop. Edits hold a lock so that two
# services reloading at once do not lose each other's lines.

CRONTAB=/etc/crontabs/root
CRONTAB_LOCK=/var/lock/crontab_root.lock

# crontab_word VALUE: VALUE as one shell word for a cron command line (cron
# hands the line to /bin/sh -c). Fails for values that cannot be kept on one
# line.
crontab_word() {
	case "$1" in
	*"
"*|*"$(printf '\r')"*)
		return 1
		;;
	*[!A-Za-z0-9_./:@+,-]*|"")
		printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
		;;
	*)
		printf '%s' "$1"
		;;
	esac
}

_crontab_locked() {
	mkdir -p "${CRONTAB_LOCK%/*}" "${CRONTAB%/*}"
	(
		flock 9
		"$@"
	) 9>"$CRONTAB_LOCK"
}

_crontab_append() {
	printf '%s' "$1" >>"$CRONTAB"
}

# crontab_append TEXT: TEXT is one or more whole lines, each ending in a line feed.
crontab_append() {
	[ -n "$1" ] || return 0
	_crontab_locked _crontab_append "$1"
}

_crontab_remove() {
	[ -f "$CRONTAB" ] || return 1
	grep -qF -- "$1" "$CRONTAB" || return 1
	grep -vF -- "$1" "$CRONTAB" >"$CRONTAB.new"
	mv -f "$CRONTAB.new" "$CRONTAB"
}

# crontab_remove MARKER: deletes every line that contains MARKER; 1 when
# there was none.
crontab_remove() {
	_crontab_locked _crontab_remove "$1"
}

# cron reads its table when it starts.
restart_cron() {
	[ -x /etc/init.d/cron ] && /etc/init.d/cron restart
	return 0
}
