-- The IPsec instance list: the IPsec daemon's full status, then one row
-- per instance (remote section) with Edit and Delete, and a name field
-- with Add under the table. Save & Apply also switches the IPsec firewall
-- rules on or off.
local dsp = require "luci.dispatcher"
local util_quil = require "luci.util_quil"
local instance = require "luci.model.ipsec_instance"

local m = Map("ipsec")
-- deleting an instance frees its GRE interface
m:chain("network")
m:append(Template("ipsec/ipsec_statusall"))

local s = m:section(TypedSection, "remote", translate("IPsec Configuration"),
	translate("This section displays IPsec instances currently existing on the router. In order to begin editing an instance, click the button that looks like a pencil located next to it."))
s.template = "cbi/tblsection"
-- the name is a column of its own, and Add takes the name from the field
-- of ipsec/add_instance
s.anonymous = true
s.addremove = true
s.template_addremove = "ipsec/add_instance"
s.extedit = dsp.build_url("admin/services/vpn/ipsec/%s")

function s.parse(self, novld)
	TypedSection.parse(self, novld)
	if self.map:formvalue("ipsec.add") then
		self:add_instance(self.map:formvalue("ipsec.add.name"))
	end
end

-- An empty name does nothing, a taken one is passed over without a mark;
-- a name that is no section name is refused with a message.
function s.add_instance(self, name)
	if type(name) ~= "string" or name == "" then
		return
	end
	if not instance.valid_name(name) then
		self.add_failed = true
		self.invalid_cts = true
		return
	end
	if instance.create(self.map.uci, name) then
		self.map.proceed = true
		self:push_events()
	end
end

function s.remove(self, name)
	instance.delete(self.map.uci, name)
	self.map.proceed = true
end

-- A column showing one option of the instance's connection, "-" when unset.
local function connection_column(option, title, description, join)
	local o = s:option(DummyValue, "_" .. option, title, description)
	function o.cfgvalue(self, section)
		local v = self.map:get(instance.sections(section).connection, option)
		if type(v) == "table" then
			v = table.concat(v, join or " ")
		end
		if v == nil or v == "" then
			return "-"
		end
		return v
	end
	return o
end

local o = s:option(DummyValue, "_name", translate("Tunnel name"),
	translate("Name of the tunnel. Used for easier tunnels management purpose only"))
function o.cfgvalue(self, section)
	return section
end

o = s:option(DummyValue, "gateway", translate("Remote VPN endpoint"),
	translate("Domain name or IP address. Any means waiting for incomming connections"))
function o.cfgvalue(self, section)
	local v = self.map:get(section, "gateway")
	if v == nil or v == "" then
		return "any"
	end
	return v
end

connection_column("type", translate("Type"), translate("The type of the connection."))
connection_column("keyexchange", translate("Key exchange"),
	translate("Method of key exchange, which protocol should be used to initialize the connection"))
connection_column("local_subnet", translate("Local subnet"),
	translate("Private subnet behind the left participant, expressed as network/netmask"), ", ")
connection_column("remote_subnet", translate("Remote subnet"),
	translate("Private subnet behind the right participant, expressed as network/netmask"), ", ")

-- checked stores "1", unchecked removes the option
s:option(Flag, "enabled", "")

function m.on_before_commit(self)
	util_quil.apply_ipsec_firewall()
end

return m
