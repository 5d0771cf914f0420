# USB devices of the simulated modems in /sys, as the kernel lays them out:
#   EC2x   (2c7c:0125): interfaces 0-3 serial ports (AT on 2, PPP on 3),
#                       4 QMI network device with its cdc-wdm control device
#   EC200T (2c7c:6026): interface 0 CDC ECM network device (1 its data),
#                       2-4 serial ports (AT on 3, PPP on 4)
# Serial ports and network devices are numbered in plug order, so the
# counters live in this shell (no command substitution around the calls).

USB_FIXTURE=/sys/bus/usb/devices

usb_fixture_reset() {
	rm -rf /sys/bus/usb
	mkdir -p "$USB_FIXTURE" /sys/bus/usb/drivers/usb
	usb_fixture_next_tty=0 usb_fixture_next_wwan=0 usb_fixture_next_ecm=0
}

# Serial port on interface directory $1; its name in usb_fixture_tty_name.
usb_fixture_tty() {
	usb_fixture_tty_name="ttyUSB$usb_fixture_next_tty"
	mkdir -p "$1/$usb_fixture_tty_name/tty/$usb_fixture_tty_name"
	usb_fixture_next_tty=$((usb_fixture_next_tty + 1))
}

# Lays out module $2 on root-hub port $1; the names of its AT port, PPP
# port and QMI control device (if any) in usb_fixture_at, usb_fixture_ppp
# and usb_fixture_cdc.
usb_fixture_modem() {
	local dev="$USB_FIXTURE/1-$1" product i
	usb_fixture_at="" usb_fixture_ppp="" usb_fixture_cdc=""
	case "$2" in
		EC2x) product=0125 ;;
		EC200T) product=6026 ;;
		*) echo "modem-sim: unknown modem type $2" >&2; return 1 ;;
	esac
	mkdir -p "$dev"
	echo 2c7c >"$dev/idVendor"
	echo $product >"$dev/idProduct"
	ln -s /sys/bus/usb/drivers/usb "$dev/driver"
	if [ "$2" = EC2x ]; then
		for i in 0 1 2 3; do
			usb_fixture_tty "$dev:1.$i"
			[ $i = 2 ] && usb_fixture_at=$usb_fixture_tty_name
			[ $i = 3 ] && usb_fixture_ppp=$usb_fixture_tty_name
		done
		usb_fixture_cdc=cdc-wdm$usb_fixture_next_wwan
		mkdir -p "$dev:1.4/net/wwan$usb_fixture_next_wwan" "$dev:1.4/usbmisc/$usb_fixture_cdc"
		usb_fixture_next_wwan=$((usb_fixture_next_wwan + 1))
	else
		mkdir -p "$dev:1.0/net/usb$usb_fixture_next_ecm" "$dev:1.1"
		usb_fixture_next_ecm=$((usb_fixture_next_ecm + 1))
		for i in 2 3 4; do
			usb_fixture_tty "$dev:1.$i"
			[ $i = 3 ] && usb_fixture_at=$usb_fixture_tty_name
			[ $i = 4 ] && usb_fixture_ppp=$usb_fixture_tty_name
		done
	fi
	return 0
}

# The demo's answers: a distinct IMEI per slot, the rest the module's own.
usb_fixture_default_answers() {  # slot
	echo "# Answers of the simulated $1 modem (changes take effect at once)."
	echo "state = normal"
	case "$1" in
		LTE1) echo "AT+GSN = 867698041234567" ;;
		LTE2) echo "AT+GSN = 869523056789012" ;;
	esac
}
