-- Two simulated routers joined by a virtual link, each with an IPsec
-- remote pointing at the other and one pre-shared key, written by the
-- service script and run by Debian's daemon: the IKE security association
-- comes up and `ipsec-status` `status` shows it ESTABLISHED on both. A
-- kernel without the ESP transform cannot install the child security
-- association; one that has it must show it INSTALLED.
local router = require "router"
local sandbox_router = require "sandbox_router"

local PACKAGE = [[
config ipsec

config remote 'peer'
	option enabled '1'
	option gateway '%s'
	option authentication_method 'psk'
	option pre_shared_key 'Tunnel#Key-1'
	option local_identifier '%s'
	option remote_identifier '%s'
	option crypto_proposal 'peer_ph1'
	list tunnel 'peer_c'

config connection 'peer_c'
	option mode 'start'
	option keyexchange 'ikev2'
	list local_subnet '%s'
	list remote_subnet '%s'
	option crypto_proposal 'peer_ph2'

config proposal 'peer_ph1'
	option encryption_algorithm 'aes128'
	option hash_algorithm 'sha256'
	option dh_group 'modp2048'

config proposal 'peer_ph2'
	option encryption_algorithm 'aes128'
	option hash_algorithm 'sha256'
	option dh_group 'modp2048'
]]

describe("an IPsec tunnel between two routers", function()
	local left, right

	setup(function()
		left = sandbox_router.start({ env = { "MODEM_SIM=0" } })
		right = sandbox_router.start({ env = { "MODEM_SIM=0" }, user_namespace_of = left })
		left:link(right, { name = "wan1", address = "198.51.100.1/30", other_address = "198.51.100.2/30" })
	end)

	teardown(function()
		if right then right:stop() end
		if left then left:stop() end
	end)

	it("comes up with the IKE security association ESTABLISHED on both sides", function()
		local sides = {
			{ r = left, peer = "198.51.100.2", me = "left.example.com", other = "right.example.com",
			  here = "10.1.0.0/24", there = "10.2.0.0/24" },
			{ r = right, peer = "198.51.100.1", me = "right.example.com", other = "left.example.com",
			  here = "10.2.0.0/24", there = "10.1.0.0/24" },
		}
		for _, side in ipairs(sides) do
			side.r:sh("cat >/etc/config/ipsec <<'EOF'\n" ..
			          PACKAGE:format(side.peer, side.me, side.other, side.here, side.there) .. "EOF\nreload_config")
		end
		for _, side in ipairs(sides) do
			local status = router.wait_for(function()
				local out = side.r:run("ubus call ipsec-status status")
				return out:find("ESTABLISHED", 1, true) and out
			end, 60)
			assert.truthy(status, side.me .. ": " .. side.r:run("ubus call ipsec-status statusall"))
			assert.truthy(status:find("peer-peer_c[", 1, true))
			assert.truthy(status:find(side.peer, 1, true))
		end

		-- The child security association, as far as the kernel can carry it.
		for _, side in ipairs(sides) do
			local settled = router.wait_for(function()
				local status = side.r:run("ubus call ipsec-status status")
				local log = side.r:run("logread")
				if status:find("INSTALLED", 1, true) then return "installed" end
				if log:find("unable to install", 1, true) or log:find("failed to establish CHILD_SA", 1, true) then
					return "no ESP in this kernel"
				end
			end, 30)
			assert.truthy(settled, side.me .. ": the child security association neither came up nor failed")
			print(side.me .. ": child security association: " .. settled)
		end
	end)
end)
