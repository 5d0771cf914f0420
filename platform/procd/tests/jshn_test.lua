-- jshn.sh and the jshn helper: documents built and read in the shell, with
-- values and keys that a shell would misread if it ever re-parsed them.
local sh = require("router_shell")
local run, quote = sh.run, sh.quote

local hostile = {
	"plain",
	"",
	"it's",
	'say "hi"',
	"$(touch /tmp/jshn_pwned)",
	"`touch /tmp/jshn_pwned`",
	"a; touch /tmp/jshn_pwned",
	"'; touch /tmp/jshn_pwned; '",
	"two\nlines\n",
	"  leading and trailing blanks  ",
	"tab\there",
	"back\\slash \\n not a newline",
	"$HOME ${PATH} $1 $@ *",
	"ünïcødé ✓",
	"x=y",
	"--",
}

-- Runs a script under dash with jshn.sh loaded; value i is in $V<i>.
local function jshn_script(body)
	local env = {}
	for i, v in ipairs(hostile) do env[#env + 1] = "V" .. i .. "=" .. quote(v) end
	local script = ". /usr/share/libubox/jshn.sh\n" .. body
	return run("env " .. table.concat(env, " ") .. " dash -c " .. quote(script))
end

local function count() return #hostile end

describe("jshn", function()
	before_each(function() run("rm -f /tmp/jshn_pwned") end)
	after_each(function() assert.is_false(sh.exists("/tmp/jshn_pwned"), "a value was executed") end)

	it("round-trips hostile values as values and as keys", function()
		local out, status = jshn_script([[
json_init
i=1
while [ $i -le ]] .. count() .. [[ ]; do
	eval "v=\$V$i"
	json_add_string "k$i" "$v"
	json_add_string "$v" "key $i"
	i=$((i + 1))
done
doc="$(json_dump)"
json_load "$doc" || exit 9
i=1
while [ $i -le ]] .. count() .. [[ ]; do
	eval "want=\$V$i"
	json_get_var got "k$i"
	[ "$got" = "$want" ] || { printf 'value %s: [%s]\n' $i "$got"; exit 1; }
	json_get_var got "$want"
	[ "$got" = "key $i" ] || { printf 'key %s: [%s]\n' $i "$got"; exit 1; }
	i=$((i + 1))
done
[ "$(json_dump)" = "$doc" ] || exit 2
echo ok
]])
		assert.are.equal("ok\n", out)
		assert.are.equal(0, status)
	end)

	it("prints every value single-quoted from jshn -r", function()
		local doc = '{"a":"$(touch /tmp/jshn_pwned)","b":"\'; touch /tmp/jshn_pwned; \'","c":"x\\ny"}'
		local out, status = run("jshn -r " .. quote(doc))
		assert.are.equal(0, status)
		for line in out:gmatch("[^\n]+") do
			-- continuation lines of a multi-line value aside, every line is an
			-- assignment whose right side starts with a quote
			if line:match("^export ") then assert.truthy(line:match("^export '"), line) end
		end
		local loaded = jshn_script("json_load " .. quote(doc) .. "; json_get_var v c; printf '%s' \"$v\"")
		assert.are.equal("x\ny", loaded)
	end)

	it("keeps types, nesting and order", function()
		local out = jshn_script([[
json_init
json_add_string s "text"
json_add_int i -42
json_add_boolean t 1
json_add_boolean f 0
json_add_double d 1.5
json_add_null n
json_add_object o
json_add_array "list of things"
json_add_string "" one
json_add_int "" 2
json_add_object ""
json_add_string deep "est"
json_close_object
json_close_array
json_close_object
json_add_string s "replaced"
json_dump
]])
		assert.are.equal('{ "s": "replaced", "i": -42, "t": true, "f": false, "d": 1.5, "n": null, ' ..
										 '"o": { "list of things": [ "one", 2, { "deep": "est" } ] } }\n', out)
	end)

	it("reads documents: types, keys, selection, iteration, defaults", function()
		local doc = '{"name":"x","num":7,"on":true,"arr":["a","b c",{"k":"v"}],"obj":{"p":"1","q w":"2"}}'
		local out = jshn_script("json_load " .. quote(doc) .. [[

for k in name num on arr obj missing; do
	json_get_type t "$k"
	printf '%s=%s ' "$k" "$t"
done
echo
json_get_keys keys; echo "keys: $keys"
json_get_keys keys arr; echo "arr keys: $keys"
json_get_vars name num:9 missing:dflt
echo "vars: $name $num $missing"
json_get_var none missing || echo "absent: status 1"
item() { printf '[%s|%s|%s] ' "$1" "$2" "$3"; }
json_for_each_item item obj extra; echo
json_select arr || exit 1
json_get_var second 2; echo "second: $second"
json_select 3 && json_get_var k k && echo "k: $k"
json_select ..
json_select ..
json_get_var name name; echo "back at top: $name"
json_select name && echo "selected a string" || echo "no select of a string"
json_load '{"broken":' 2>/dev/null && echo "loaded broken" || echo "broken refused"
]])
		assert.are.equal(table.concat({
			"name=string num=int on=boolean arr=array obj=object missing= ",
			"keys: name num on arr obj",
			"arr keys: 1 2 3",
			"vars: x 7 dflt",
			"absent: status 1",
			"[1|p|extra] [2|q w|extra] ",
			"second: b c",
			"k: v",
			"back at top: x",
			"no select of a string",
			"broken refused",
		}, "\n") .. "\n", out)
	end)

	it("keeps documents of different namespaces apart", function()
		local out = jshn_script([[
json_init
json_add_string mine "caller's"
json_set_namespace lib saved
json_init
json_add_object inner
json_add_string theirs "library's"
json_set_namespace "$saved"
json_add_string also "caller's too"
json_load '{"reloaded":"by the caller"}'
json_set_namespace lib
json_add_string more "library's too"
lib_doc="$(json_dump)"
json_set_namespace ""
printf '%s\n%s\n' "$lib_doc" "$(json_dump)"
]])
		assert.are.equal('{ "inner": { "theirs": "library\'s", "more": "library\'s too" } }\n' ..
										 '{ "reloaded": "by the caller" }\n', out)
	end)

	it("is not confused by a changed IFS", function()
		local out = jshn_script([[
IFS=,
json_init
json_add_string "a" "1,2"
json_add_string "b" "3"
json_get_keys keys
IFS=' '
echo "$keys"
json_dump
]])
		assert.are.equal('a b\n{ "a": "1,2", "b": "3" }\n', out)
	end)
end)
