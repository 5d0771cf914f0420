# The root crontab as the reboot services keep it. Each service owns the
# lines that hold its marker (a tag, or the path of its command) and sets
# them all at once with crontab_set: one edit of the file, and one restart
# of cron when the file changed. Edits hold a lock so that two services
# changing their lines at once do not lose each other's.

CRONTAB=/etc/crontabs/root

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

# crontab_field VALUE CHARS: VALUE can stand as one time field of a cron
# line: not empty, and made of CHARS only (a bracket expression's inside,
# such as "0-9*,/-"), so no blank, line break or command can slip in.
crontab_field() {
	case "$1" in
	"" | *[!$2]*) return 1 ;;
	esac
	return 0
}

# The lock is the crontab's directory itself: it belongs to root, so nobody
# can plant a link in its place.
_crontab_locked() {
	mkdir -p "${CRONTAB%/*}"
	(
		flock 9 || exit 2
		"$@"
	) 9<"${CRONTAB%/*}"
}

# Status 0 when the file changed, 1 when it already held these lines
# (wherever they stand among the others), 2 when it could not be written.
_crontab_set() {
	local marker="$1" lines="$2" new
	if [ -f "$CRONTAB" ]; then
		[ "$(grep -F -- "$marker" "$CRONTAB")" = "${lines%
}" ] && return 1
	else
		[ -z "$lines" ] && return 1
	fi
	new="$(mktemp "$CRONTAB.XXXXXX")" || return 2
	if [ -f "$CRONTAB" ]; then
		grep -vF -- "$marker" "$CRONTAB" >"$new"
		[ $? -le 1 ] || { rm -f "$new"; return 2; }
	fi
	if ! printf '%s' "$lines" >>"$new"; then
		rm -f "$new"
		return 2
	fi
	chmod 644 "$new" && mv -f "$new" "$CRONTAB" && return 0
	rm -f "$new"
	return 2
}

# crontab_set MARKER LINES: the crontab's lines that hold MARKER become
# LINES (whole lines, each ending in a line feed and holding MARKER; empty
# to remove them all), after the other lines. cron reads its table only
# when it starts, so it is restarted once, when the table changed. Fails
# when a line lacks MARKER (the next change would not find it) or the
# table cannot be written.
crontab_set() {
	local marker="$1" lines="$2" line status
	[ -n "$marker" ] || return 1
	if [ -n "$lines" ]; then
		case "$lines" in
		*"
") ;;
		*) return 1 ;;
		esac
		while IFS= read -r line; do
			case "$line" in
			*"$marker"*) ;;
			*) return 1 ;;
			esac
		done <<EOF
${lines%
}
EOF
	fi
	_crontab_locked _crontab_set "$marker" "$lines"
	status=$?
	[ "$status" -eq 0 ] && restart_cron
	[ "$status" -le 1 ]
}

restart_cron() {
	[ -x /etc/init.d/cron ] && /etc/init.d/cron restart
	return 0
}
