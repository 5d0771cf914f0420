# USB devices of the simulated modems in /sys, as the kernel lays them out:
#   EC2x   (2c7c:0125): interfaces 0-3 serial ports (AT on 2, PPP on 3),
#                       4 QMI network device with its cdc-wdm control device
#   EC200T (2c7c:6026): interface 0 CDC ECM network device (1 its data),
#                       2-4 serial ports (AT on 3, PPP on 4)
# Serial ports and network devices are numbered in plug order.

USB_FIXTURE=/sys/bus/usb/devices

usb_fixture_reset() {
	rm -rf /sys/bus/usb
	mkdir -p "$USB_FIXTURE" /sys/bus/usb/drivers/usb
	usb_fixture_next_tty=0 usb_fixture_next_wwan=0 usb_fixture_next_ecm=0
}

usb_fixture_tty() {  # interface-dir
	local name="ttyUSB$usb_fixture_next_tty"
	mkdir -p "$1/$name/tty/$name"
	usb_fixture_next_tty=$((usb_fixture_next_tty + 1))
	echo "$name"
}

# Lays out one module on root-hub port $1; prints its AT port's name.
usb_fixture_modem() {  # port type
	local dev="$USB_FIXTURE/1-$1" product at tty i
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
			tty=$(usb_fixture_tty "$dev:1.$i")
			[ $i = 2 ] && at=$tty
		done
		mkdir -p "$dev:1.4/net/wwan$usb_fixture_next_wwan" "$dev:1.4/usbmisc/cdc-wdm$usb_fixture_next_wwan"
		usb_fixture_next_wwan=$((usb_fixture_next_wwan + 1))
	else
		mkdir -p "$dev:1.0/net/usb$usb_fixture_next_ecm" "$dev:1.1"
		usb_fixture_next_ecm=$((usb_fixture_next_ecm + 1))
		for i in 2 3 4; do
			tty=$(usb_fixture_tty "$dev:1.$i")
			[ $i = 3 ] && at=$tty
		done
	fi
	echo "$at"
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
