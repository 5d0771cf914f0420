# Numbers as the watchdog's rule form accepts them: blanks around them, a
# sign, decimals (" 5", "+5", "2.5", "5.0", "5.", ".5"); nothing else (no
# exponent, no hexadecimal). The form checks them against its bounds before
# it stores them, and the check reads them the same way.

_FORM_NUMBER_BLANKS=" $(printf '\t\n\r\v\f')"

# form_number TEXT: prints TEXT's value as INTEGER[.FRACTION], without sign
# for values of zero or more, without leading or trailing zeros ("+05.50"
# gives 5.5, "-0" gives 0); fails for text that is no such number.
form_number() {
	local text="$1" sign="" whole fraction=""
	# The blanks are a bracket expression's characters, not text.
	# shellcheck disable=SC2295
	text="${text#"${text%%[!$_FORM_NUMBER_BLANKS]*}"}"
	# shellcheck disable=SC2295
	text="${text%"${text##*[!$_FORM_NUMBER_BLANKS]}"}"
	case "$text" in
	[-+]*)
		sign="${text%"${text#?}"}"
		text="${text#?}"
		;;
	esac
	case "$text" in
	"" | . | *[!0-9.]* | *.*.*) return 1 ;;
	esac
	whole="${text%%.*}"
	case "$text" in *.*) fraction="${text#*.}" ;; esac
	while :; do
		case "$whole" in
		0*) whole="${whole#0}" ;;
		*) break ;;
		esac
	done
	while :; do
		case "$fraction" in
		*0) fraction="${fraction%0}" ;;
		*) break ;;
		esac
	done
	[ -n "$whole" ] || whole=0
	[ "$whole$fraction" = 0 ] && sign=""
	[ "$sign" = - ] || sign=""
	printf '%s' "$sign$whole${fraction:+.$fraction}"
}

# form_number_in_range NUMBER MIN MAX: NUMBER (as form_number prints it)
# lies within the whole numbers MIN and MAX (MIN at least 0), both
# included.
form_number_in_range() {
	local whole="${1%%.*}"
	case "$1" in -*) return 1 ;; esac
	# Longer than MAX is larger than MAX, however long.
	[ "${#whole}" -le "${#3}" ] || return 1
	[ "$whole" -ge "$2" ] || return 1
	[ "$whole" -lt "$3" ] && return 0
	[ "$1" = "$3" ]
}

# form_number_rounded NUMBER: NUMBER (zero or more) to the nearest whole
# number, halves up (2.5 gives 3).
form_number_rounded() {
	local whole="${1%%.*}"
	case "$1" in
	*.[5-9]*) echo $((whole + 1)) ;;
	*) echo "$whole" ;;
	esac
}

# form_number_ceiling NUMBER: the smallest whole number not below NUMBER
# (zero or more; 2.5 gives 3).
form_number_ceiling() {
	local whole="${1%%.*}"
	case "$1" in
	*.*) echo $((whole + 1)) ;;
	*) echo "$whole" ;;
	esac
}
