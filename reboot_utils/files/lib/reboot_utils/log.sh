# System-log lines of the reboot services. Option values may hold line
# breaks; they are flattened so that one message stays one log line.

# log_line TAG TEXT...
log_line() {
	local tag="$1"
	shift
	logger -t "$tag" -- "$(printf '%s' "$*" | tr '\n\r' '  ')"
}
