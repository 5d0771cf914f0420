-- The VPN firewall helper and the IPsec forms' commit code, on fixture
-- `firewall` and `ipsec` packages in a scratch store, with the changes
-- staged in a web session as the forms stage them.
local router = require "router"
local model = require "luci.model.uci"
local uci = require "uci"
local quil = require "luci.util_quil"

local SESSION = "0123456789abcdef"

-- The shipped firewall's own IPsec rule, untagged and switched off, and
-- one rule of the administrator's: neither may ever change.
local untagged = [[
config rule
	option name 'Allow-IPsec-ESP'
	option src 'wan'
	option proto 'esp'
	option target 'ACCEPT'
	option enabled '0'

config rule 'admin_ssh'
	option name 'Allow-SSH'
	option src 'wan'
	option dest_port '22'
	option target 'ACCEPT'
]]

local function remote(enabled)
	return "config remote 'peer'\n\toption enabled '" .. enabled .. "'\n"
end

local store
local function setup(firewall, ipsec)
	store = router.tmpdir("util-quil")
	router.sh("mkdir -p " .. store .. "/config " .. store .. "/rpcd")
	router.write(store .. "/config/firewall", firewall)
	router.write(store .. "/config/ipsec", ipsec)
	model.confdir = store .. "/config"
	model.savedir_base = store .. "/rpcd/uci-"
	model.set_session_id(SESSION)
end

-- Sections of a type as the session sees them (staged changes included),
-- or as committed.
local function sections(stype, committed)
	local savedir = committed and store .. "/none" or store .. "/rpcd/uci-" .. SESSION
	local out = {}
	uci.cursor(store .. "/config", savedir):foreach("firewall", stype, function(s)
		local copy = {}
		for k, v in pairs(s) do
			if k:sub(1, 1) ~= "." then copy[k] = v end
		end
		copy[".name"] = s[".name"]
		out[#out + 1] = copy
	end)
	return out
end

local function tagged(stype)
	local out = {}
	for _, s in ipairs(sections(stype)) do
		if s.vpn_type then out[#out + 1] = s end
	end
	return out
end

local function stage_ipsec(option, value)
	local c = uci.cursor(store .. "/config", store .. "/rpcd/uci-" .. SESSION)
	c:set("ipsec", "peer", option, value)
	c:save("ipsec")
end

local function without_name(s)
	local copy = {}
	for k, v in pairs(s) do
		if k ~= ".name" then copy[k] = v end
	end
	return copy
end

describe("luci.util_quil", function()
	after_each(function() os.execute("rm -rf " .. router.quote(store)) end)

	it("adds the IPsec rule set and redirect on the first apply, staged only", function()
		setup(untagged, remote("1"))
		quil.apply_ipsec_firewall()

		local rules = tagged("rule")
		local want = {
			{ name = "Allow-IPsec-ESP", proto = "esp" },
			{ name = "Allow-IPsec-NAT-T", proto = "udp", dest_port = "4500" },
			{ name = "Allow-IPsec-IKE", proto = "udp", dest_port = "500" },
			{ name = "Allow-IPsec-Forward", proto = "all", dest = "*", extra = "-m policy --dir in --pol ipsec" },
		}
		assert.are.equal(#want, #rules)
		for i, row in ipairs(want) do
			row.src, row.target, row.vpn_type = "wan", "ACCEPT", "IPsec"
			assert.are.same(row, without_name(rules[i]))
		end
		local redirects = tagged("redirect")
		assert.are.equal(1, #redirects)
		assert.are.same({ name = "Exclude-IPsec-from-NAT", proto = "any", extra = "-m policy --dir out --pol ipsec",
		                  dest = "wan", target = "ACCEPT", vpn_type = "IPsec" }, without_name(redirects[1]))

		-- nothing committed; the untagged rules as they were
		assert.are.equal(2, #sections("rule", true))
		assert.are.equal(0, #sections("redirect", true))
		assert.are.equal("0", sections("rule")[1].enabled)
		assert.are.same(sections("rule", true), { sections("rule")[1], sections("rule")[2] })
	end)

	it("counts the instance that the pending changes enable, not the committed one", function()
		setup(untagged, remote("0"))
		stage_ipsec("enabled", "1")
		quil.apply_ipsec_firewall()
		assert.are.equal(4, #tagged("rule"))

		setup(untagged, remote("1"))
		stage_ipsec("enabled", "0")
		quil.apply_ipsec_firewall()
		assert.are.equal(0, #tagged("rule"))
	end)

	it("switches everything tagged off, adds nothing, and switches it on again without copies", function()
		setup(untagged, remote("0"))
		quil.apply_ipsec_firewall()
		assert.are.same({}, tagged("rule"))
		assert.are.same({}, tagged("redirect"))

		stage_ipsec("enabled", "1")
		quil.apply_ipsec_firewall()
		stage_ipsec("enabled", "0")
		for _ = 1, 2 do
			quil.apply_ipsec_firewall()
			assert.are.equal(4, #tagged("rule"))
			for _, s in ipairs(tagged("rule")) do assert.are.equal("0", s.enabled) end
			assert.are.equal("0", tagged("redirect")[1].enabled)
		end

		stage_ipsec("enabled", "1")
		for _ = 1, 2 do
			quil.apply_ipsec_firewall()
			assert.are.equal(4, #tagged("rule"))
			for _, s in ipairs(tagged("rule")) do assert.is_nil(s.enabled) end
			assert.are.equal(1, #tagged("redirect"))
			assert.are.equal("1", tagged("redirect")[1].enabled)
		end
		-- the untagged rules never moved
		assert.are.same(sections("rule", true), { sections("rule")[1], sections("rule")[2] })
	end)

	it("no longer knows a renamed rule: adds one beside it, and switches both off", function()
		setup(untagged .. [[

config rule 'renamed'
	option name 'My-IPsec-ESP'
	option proto 'esp'
	option vpn_type 'IPsec'
	option enabled '0'
]], remote("1"))
		quil.apply_ipsec_firewall()
		local rules = tagged("rule")
		assert.are.equal(5, #rules)
		assert.are.equal("0", rules[1].enabled)
		assert.are.equal("Allow-IPsec-ESP", rules[2].name)

		stage_ipsec("enabled", "0")
		quil.apply_ipsec_firewall()
		for _, s in ipairs(tagged("rule")) do assert.are.equal("0", s.enabled) end
	end)

	it("enables only the later of two tagged redirects, disables both", function()
		local two = untagged .. [[

config redirect 'first'
	option name 'Exclude-IPsec-from-NAT'
	option vpn_type 'IPsec'
	option enabled '0'

config redirect 'second'
	option name 'Exclude-IPsec-from-NAT'
	option vpn_type 'IPsec'
	option enabled '0'
]]
		setup(two, remote("1"))
		quil.apply_ipsec_firewall()
		local redirects = tagged("redirect")
		assert.are.equal(2, #redirects)
		assert.are.same({ "0", "1" }, { redirects[1].enabled, redirects[2].enabled })

		stage_ipsec("enabled", "0")
		quil.apply_ipsec_firewall()
		redirects = tagged("redirect")
		assert.are.same({ "0", "0" }, { redirects[1].enabled, redirects[2].enabled })
	end)

	it("activates both of two tagged rules of one name and adds none", function()
		setup([[
config rule 'a'
	option name 'Allow-IPsec-IKE'
	option vpn_type 'IPsec'
	option enabled '0'

config rule 'b'
	option name 'Allow-IPsec-IKE'
	option vpn_type 'IPsec'
	option enabled '1'
]], "")
		quil.enable_vpn_firewall("IPsec", nil, nil, { name = "Allow-IPsec-IKE", vpn_type = "IPsec" })
		local rules = tagged("rule")
		assert.are.equal(2, #rules)
		assert.is_nil(rules[1].enabled)
		assert.is_nil(rules[2].enabled)
	end)

	it("does nothing without a VPN type or a rule, and leaves other types' sections alone", function()
		setup(untagged .. [[

config rule 'other'
	option name 'Allow-OpenVPN'
	option vpn_type 'OpenVPN'
]], remote("0"))
		quil.enable_vpn_firewall(nil, nil, nil, { name = "x" })
		quil.enable_vpn_firewall("IPsec")
		quil.disable_vpn_firewall(nil)
		assert.are.same(sections("rule", true), sections("rule"))
		quil.disable_vpn_firewall("IPsec")
		assert.is_nil(tagged("rule")[1].enabled)
	end)
end)
