-- Firewall sections that a VPN needs, kept for the VPN by a tag: every
-- section added here carries the option `vpn_type` (the VPN type), and
-- only sections with that tag are ever changed, so the administrator's own
-- rules stay as they are. Every change is staged in the logged-in user's
-- pending changes (the web session's change set) and takes effect when
-- that is applied.
local uci = require "luci.model.uci"
local ipairs, pairs = ipairs, pairs

module "luci.util_quil"

local FIREWALL = "firewall"

-- The IPsec rules, in the order they are switched on.
local function ipsec_rules()
	local rules = {}
	for _, row in ipairs({
		{ suffix = "ESP", proto = "esp" },
		{ suffix = "NAT-T", proto = "udp", dest_port = "4500" },
		{ suffix = "IKE", proto = "udp", dest_port = "500" },
		{ suffix = "Forward", proto = "all", dest = "*", extra = "-m policy --dir in --pol ipsec" },
	}) do
		rules[#rules + 1] = {
			name = "Allow-IPsec-" .. row.suffix, proto = row.proto, dest_port = row.dest_port,
			dest = row.dest, extra = row.extra, src = "wan", target = "ACCEPT", vpn_type = "IPsec",
		}
	end
	return rules
end

-- Traffic leaving into an IPsec policy is not masqueraded.
local ipsec_redirect = {
	name = "Exclude-IPsec-from-NAT", proto = "any", extra = "-m policy --dir out --pol ipsec",
	dest = "wan", target = "ACCEPT", vpn_type = "IPsec",
}

local function add_section(cursor, stype, options)
	local name = cursor:add(FIREWALL, stype)
	if not name then return end
	for option, value in pairs(options) do
		cursor:set(FIREWALL, name, option, value)
	end
end

-- Makes sure that the rule named rule.name and tagged vpn_type exists and
-- is active: every such rule loses its `enabled` option; without one, the
-- rule is added. The zone arguments are accepted for callers that name a
-- zone; no caller does, and no zone is touched.
function enable_vpn_firewall(vpn_type, zone, zone_options, rule)
	if not vpn_type or not rule then return end
	local cursor = uci.cursor()
	local found = false
	cursor:foreach(FIREWALL, "rule", function(s)
		if s.vpn_type == vpn_type and s.name == rule.name then
			cursor:delete(FIREWALL, s[".name"], "enabled")
			found = true
		end
	end)
	if not found then add_section(cursor, "rule", rule) end
	cursor:save(FIREWALL)
end

-- Switches off every rule and redirect tagged vpn_type; nothing is removed.
function disable_vpn_firewall(vpn_type)
	if not vpn_type then return end
	local cursor = uci.cursor()
	for _, stype in ipairs({ "rule", "redirect" }) do
		cursor:foreach(FIREWALL, stype, function(s)
			if s.vpn_type == vpn_type then
				cursor:set(FIREWALL, s[".name"], "enabled", "0")
			end
		end)
	end
	cursor:save(FIREWALL)
end

-- The commit code of the IPsec forms, run on "Save & Apply" once the
-- form's own values are staged: the IPsec rules and redirect are on while
-- any IPsec instance is enabled (as the pending changes show it), off
-- otherwise.
function apply_ipsec_firewall()
	local cursor = uci.cursor()
	local wanted = false
	cursor:foreach("ipsec", "remote", function(s)
		if s.enabled == "1" then wanted = true end
	end)
	if not wanted then
		disable_vpn_firewall("IPsec")
		return
	end

	for _, rule in ipairs(ipsec_rules()) do
		enable_vpn_firewall("IPsec", nil, nil, rule)
	end
	cursor = uci.cursor()
	local last_redirect = nil
	cursor:foreach(FIREWALL, "redirect", function(s)
		if s.vpn_type == "IPsec" then last_redirect = s[".name"] end
	end)
	if last_redirect then
		cursor:set(FIREWALL, last_redirect, "enabled", "1")
	else
		add_section(cursor, "redirect", ipsec_redirect)
	end
	cursor:save(FIREWALL)
end
