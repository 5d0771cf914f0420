# Modem look-up and re-initialisation requests of the reboot services. The
# modem manager is the bus object gsmd; when nobody provides it the calls
# fail and the look-up yields nothing.

. /usr/share/libubox/jshn.sh

# Id of the first modem marked primary in /etc/board.json, else of the last
# one marked builtin.
_board_modem_id() {
	local keys key id primary builtin builtin_id=""
	[ -s /etc/board.json ] || return 0
	json_init
	json_load_file /etc/board.json 2>/dev/null || return 0
	json_select modems 2>/dev/null || return 0
	json_get_keys keys
	for key in $keys; do
		json_select "$key" 2>/dev/null || continue
		id="" primary="" builtin=""
		json_get_var id id
		json_get_var primary primary
		json_get_var builtin builtin
		json_select ..
		[ -n "$id" ] || continue
		if [ "$primary" = 1 ]; then
			printf '%s' "$id"
			return 0
		fi
		[ "$builtin" = 1 ] && builtin_id="$id"
	done
	printf '%s' "$builtin_id"
}

# First id that gsmd get_modems replies with.
_gsmd_modem_id() {
	local reply keys key id
	reply="$(ubus call gsmd get_modems 2>/dev/null)" || return 0
	json_init
	json_load "$reply" 2>/dev/null || return 0
	json_select modems 2>/dev/null || return 0
	json_get_keys keys
	for key in $keys; do
		json_select "$key" 2>/dev/null || continue
		id=""
		json_get_var id id
		json_select ..
		if [ -n "$id" ]; then
			printf '%s' "$id"
			return 0
		fi
	done
}

# find_modem_id: prints the modem id the services use when none is set.
find_modem_id() {
	local id
	id="$(_board_modem_id)"
	[ -n "$id" ] || id="$(_gsmd_modem_id)"
	printf '%s' "$id"
}

# request_modem_reinit ID: asks gsmd to re-initialise modem ID.
request_modem_reinit() {
	json_init
	json_add_string id "$1"
	ubus call gsmd reinit_modems "$(json_dump)" >/dev/null 2>&1
}
