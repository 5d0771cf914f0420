-- An IPsec instance N of package ipsec: the remote N, its connection N_c
-- and its proposals N_ph1 (phase 1) and N_ph2 (phase 2); and the GRE
-- interface its connection may be bound to, which the network manager
-- then leaves down (option auto "0") for the IPsec event hook to bring up
-- and down with the connection. Every change goes through the given
-- cursor, staged with the page's other changes.
local type, ipairs, pairs = type, ipairs, pairs

module "luci.model.ipsec_instance"

local PACKAGE = "ipsec"

-- The names of the four sections of instance `name`.
function sections(name)
	return { remote = name, connection = name .. "_c", phase1 = name .. "_ph1", phase2 = name .. "_ph2" }
end

-- The rule for section names: ASCII letters, digits and underscores.
function valid_name(name)
	return type(name) == "string" and name:match("^[A-Za-z0-9_]+$") ~= nil
end

-- Whether package ipsec holds section `name` of type `stype`.
function has(cursor, name, stype)
	return type(name) == "string" and cursor:get(PACKAGE, name) == stype
end

-- Creates the four sections of a new instance, disabled; false (and
-- nothing created) when any of their names is taken, whatever its type.
function create(cursor, name)
	local n = sections(name)
	for _, section in pairs(n) do
		if cursor:get(PACKAGE, section) then
			return false
		end
	end
	cursor:set(PACKAGE, n.remote, "remote")
	cursor:set(PACKAGE, n.remote, "enabled", "0")
	cursor:set(PACKAGE, n.connection, "connection")
	cursor:set(PACKAGE, n.phase1, "proposal")
	cursor:set(PACKAGE, n.phase2, "proposal")
	cursor:set(PACKAGE, n.remote, "crypto_proposal", n.phase1)
	cursor:set(PACKAGE, n.connection, "crypto_proposal", n.phase2)
	return true
end

local function is_interface(cursor, iface)
	return type(iface) == "string" and cursor:get("network", iface) == "interface"
end

-- Lets the network manager bring the interface up by itself again.
function release(cursor, iface)
	if is_interface(cursor, iface) then
		cursor:delete("network", iface, "auto")
	end
end

-- Binds the connection to interface `bound` ("-" for none) in place of
-- `previous`.
function rebind(cursor, bound, previous)
	if previous ~= bound then
		release(cursor, previous)
	end
	if bound ~= "-" and is_interface(cursor, bound) then
		cursor:set("network", bound, "auto", "0")
	end
end

-- Deletes the instance's sections (sections of another type that bear
-- the same names stay) and releases its GRE interface.
function delete(cursor, name)
	local n = sections(name)
	if has(cursor, n.connection, "connection") then
		release(cursor, cursor:get(PACKAGE, n.connection, "bind_to"))
	end
	for _, s in ipairs({ { n.phase1, "proposal" }, { n.phase2, "proposal" },
	                     { n.connection, "connection" }, { n.remote, "remote" } }) do
		if has(cursor, s[1], s[2]) then
			cursor:delete(PACKAGE, s[1])
		end
	end
end

-- The GRE interfaces of package network, in stored order.
function gre_interfaces(cursor)
	local names = {}
	cursor:foreach("network", "interface", function(s)
		if s.proto == "gre" then
			names[#names + 1] = s[".name"]
		end
	end)
	return names
end
