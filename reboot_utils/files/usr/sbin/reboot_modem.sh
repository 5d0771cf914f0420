#!/bin/sh
# Scheduled "Modem reboot": asks gsmd to re-initialise the modem given as
# the one argument, or the one the modem look-up finds.

. /lib/reboot_utils/log.sh
. /lib/reboot_utils/modem.sh

modem="$1"
[ -n "$modem" ] || modem="$(find_modem_id)"
if ! request_modem_reinit "$modem"; then
	log_line reboot_modem.sh "Re-initialisation of modem $modem failed"
	exit 1
fi
exit 0
