-- The IPsec event hooks on a booted router, run with the event variables
-- that the IPsec daemon's up/down script sets: the GRE interface follows
-- its transport connection through the network manager, and the default
-- route's source-address translation is recorded by a stand-in of the
-- firewall command.
local router = require "router"

local HOOKS = "/etc/hotplug.d/ipsec/"
local FIREWALL_LOG = "/tmp/fw/rules"

-- Runs a hook with the given event variables (PATH first finds the
-- firewall command stand-in).
local function event(hook, vars)
	local words = { "env", "PATH=/tmp/fw:/sbin:/bin:/usr/sbin:/usr/bin" }
	for name, value in pairs(vars) do words[#words + 1] = router.quote(name .. "=" .. value) end
	words[#words + 1] = "sh " .. HOOKS .. hook
	return router.sh(table.concat(words, " "))
end

local function interface_up(name)
	return router.stdout("ubus call network.interface." .. name .. " status"):find('"up": true', 1, true) ~= nil
end

describe("IPsec event hooks", function()
	setup(function()
		router.sh([[
cat >>/etc/config/network <<'EOF2'

config interface 'gre1'
	option proto 'none'
	option ifname 'gre1'
	option auto '0'

config interface 'gre2'
	option proto 'none'
	option ifname 'gre2'
	option auto '0'
EOF2
cat >/etc/config/ipsec <<'EOF2'
config connection 'gre_c'
	option type 'transport'
	option bind_to 'gre1'

config connection 'none_c'
	option type 'transport'
	option bind_to '-'

config connection 'cloud_c'
	option defaultroute '1'

config connection 'cloud_off'
	option defaultroute '0'
EOF2
ubus call network reload]])
		assert(router.wait_for(function()
			return router.ok("ubus call network.interface.lan status | grep -q 192.168.1.1") and
			       router.ok("ubus -S list network.interface.gre1 >/dev/null")
		end, 20), "the network did not come up")
		-- The firewall command: keeps the NAT rules it is given in a file.
		router.sh([[mkdir -p /tmp/fw && : >]] .. FIREWALL_LOG .. [[ && cat >/tmp/fw/iptables <<'EOF2'
#!/bin/sh
[ "$1 $2" = "-t nat" ] || exit 2
action="$3"; shift 3
rule="$*"
case "$action" in
-C) grep -qxF -- "$rule" /tmp/fw/rules ;;
-I) echo "$rule" >>/tmp/fw/rules ;;
-D) grep -qxF -- "$rule" /tmp/fw/rules || exit 1
    grep -vxF -- "$rule" /tmp/fw/rules >/tmp/fw/rules.new; mv /tmp/fw/rules.new /tmp/fw/rules ;;
*) exit 2 ;;
esac
EOF2
chmod 755 /tmp/fw/iptables]])
	end)

	it("brings the bound GRE interface up and down with its host-to-host connection", function()
		assert.is_false(interface_up("gre1"))
		event("02-gre-over-ipsec", { PLUTO_VERB = "up-host", PLUTO_CONNECTION = "gre-gre_c", PLUTO_PEER_PROTOCOL = "47",
		                              PLUTO_MY_PROTOCOL = "47" })
		assert.truthy(router.wait_for(function() return interface_up("gre1") end, 10))
		event("02-gre-over-ipsec", { PLUTO_VERB = "down-host", PLUTO_CONNECTION = "gre-gre_c", PLUTO_PEER_PROTOCOL = "47",
		                              PLUTO_MY_PROTOCOL = "47" })
		assert.truthy(router.wait_for(function() return not interface_up("gre1") end, 10))
	end)

	it("leaves every interface alone for other events", function()
		for _, vars in ipairs({
			{ PLUTO_VERB = "up-client", PLUTO_CONNECTION = "gre-gre_c", PLUTO_PEER_PROTOCOL = "47" },
			{ PLUTO_VERB = "up-host", PLUTO_CONNECTION = "gre-gre_c", PLUTO_PEER_PROTOCOL = "17" },
			{ PLUTO_VERB = "up-host", PLUTO_CONNECTION = "gre-none_c", PLUTO_PEER_PROTOCOL = "47" },
			{ PLUTO_VERB = "up-host", PLUTO_CONNECTION = "gre-missing_c", PLUTO_PEER_PROTOCOL = "47" },
			{ PLUTO_VERB = "up-host", PLUTO_CONNECTION = "gre-gre_c.bind_to", PLUTO_PEER_PROTOCOL = "47" },
			{ PLUTO_VERB = "prepare-host", PLUTO_CONNECTION = "gre-gre_c", PLUTO_PEER_PROTOCOL = "47" },
		}) do
			event("02-gre-over-ipsec", vars)
		end
		router.sleep(1.5)
		assert.is_false(interface_up("gre1"))
		assert.is_false(interface_up("gre2"))
	end)

	it("adds the LAN's source-address translation on up once, and removes it on down", function()
		local up = { PLUTO_VERB = "up-client", PLUTO_CONNECTION = "cloud-cloud_c", PLUTO_PEER_CLIENT = "0.0.0.0/0",
		             PLUTO_MY_SOURCEIP = "10.0.7.7" }
		event("04-snat-for-default-route", up)
		event("04-snat-for-default-route", up)
		assert.are.same({ "POSTROUTING -s 192.168.1.0/24 -j SNAT --to-source 10.0.7.7" }, router.lines(FIREWALL_LOG))
		up.PLUTO_VERB = "down-client"
		event("04-snat-for-default-route", up)
		assert.are.same({}, router.lines(FIREWALL_LOG))
	end)

	it("adds nothing without the default route, and still removes on down", function()
		for _, vars in ipairs({
			{ PLUTO_VERB = "up-client", PLUTO_CONNECTION = "cloud-cloud_off", PLUTO_PEER_CLIENT = "0.0.0.0/0", PLUTO_MY_SOURCEIP = "10.0.7.7" },
			{ PLUTO_VERB = "up-client", PLUTO_CONNECTION = "cloud-cloud_c", PLUTO_PEER_CLIENT = "10.0.0.0/8", PLUTO_MY_SOURCEIP = "10.0.7.7" },
			{ PLUTO_VERB = "up-client", PLUTO_CONNECTION = "cloud-cloud_c", PLUTO_PEER_CLIENT = "0.0.0.0/0", PLUTO_MY_SOURCEIP = "" },
			{ PLUTO_VERB = "up-client", PLUTO_CONNECTION = "cloud-cloud_c", PLUTO_PEER_CLIENT = "0.0.0.0/0", PLUTO_MY_SOURCEIP = "1.2.3.4 -j ACCEPT" },
		}) do
			event("04-snat-for-default-route", vars)
		end
		assert.are.same({}, router.lines(FIREWALL_LOG))

		router.write(FIREWALL_LOG, "POSTROUTING -s 192.168.1.0/24 -j SNAT --to-source 10.0.8.8\n")
		event("04-snat-for-default-route", { PLUTO_VERB = "down-client", PLUTO_CONNECTION = "cloud-cloud_off",
		                                      PLUTO_PEER_CLIENT = "0.0.0.0/0", PLUTO_MY_SOURCEIP = "10.0.8.8" })
		assert.are.same({}, router.lines(FIREWALL_LOG))
	end)
end)
