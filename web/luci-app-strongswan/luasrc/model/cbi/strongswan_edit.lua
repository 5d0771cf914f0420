-- The form of one IPsec instance N (the last element of the page's
-- address): the remote N, its connection N_c and, in one block, its
-- proposals N_ph1 and N_ph2, each block with two tabs. A block is shown
-- only while its section exists. Save & Apply also switches the IPsec
-- firewall rules on or off.
local dsp = require "luci.dispatcher"
local http = require "luci.http"
local util_quil = require "luci.util_quil"
local instance = require "luci.model.ipsec_instance"

local list_url = dsp.build_url("admin/services/vpn/ipsec")

local m = Map("ipsec")
m.redirect = list_url
-- Bind to keeps the chosen GRE interface down
m:chain("network")

local name = arg[1]
if not instance.has(m.uci, name, "remote") then
	http.redirect(list_url)
	return m
end
local n = instance.sections(name)

local PSK = "fieldvalidation('^[a-zA-Z0-9!@#$%%&*+/=?^_`{|}~.-]+$',0)"
local SOURCE_IP = "or(ipaddr,fieldvalidation('^[%%config]+$',0))"
local PROTOCOLS = "fieldvalidation('^[a-zA-Z0-9/%%]+$',0)"
local CUSTOM = "fieldvalidation('^[a-zA-Z0-9=]+$',0)"
local LIFETIME = "lengthvalidation(0,7,'^[0-9]+[smhd]?$',0)"

-- A checkbox storing `on` when ticked and `off` (or, with off nil,
-- nothing) when not; `default` is what shows while nothing is stored.
local function checkbox(s, tab, option, title, description, on, off, default)
	local o = s:taboption(tab, Flag, option, title, description)
	o.enabled = on
	o.disabled = off or "0"
	o.rmempty = (off == nil)
	o.default = default or o.disabled
	return o
end

local function choices(o, list)
	for _, c in ipairs(list) do
		o:value(c[1], c[2])
	end
	return o
end

-- A field of the proposal block whose value lives in another section.
local function stored_in(o, section, option)
	function o.cfgvalue(self, s)
		if self.tag_error[s] then
			return self:formvalue(s)
		end
		return self.map:get(section, option)
	end
	function o.write(self, s, value)
		return self.map:set(section, option, value)
	end
	function o.remove(self, s)
		return self.map:del(section, option)
	end
	return o
end

local CIPHERS = {
	{ "3des", "3DES" }, { "aes128", "AES 128" }, { "aes192", "AES 192" }, { "aes256", "AES 256" },
	{ "aes128gcm8", "AES128 GCM8" }, { "aes192gcm8", "AES192 GCM8" }, { "aes256gcm8", "AES256 GCM8" },
	{ "aes128gcm12", "AES128 GCM12" }, { "aes192gcm12", "AES192 GCM12" }, { "aes256gcm12", "AES256 GCM12" },
	{ "aes128gcm16", "AES128 GCM16" }, { "aes192gcm16", "AES192 GCM16" }, { "aes256gcm16", "AES256 GCM16" },
}
local HASHES = {
	{ "md5", "MD5" }, { "sha1", "SHA1" }, { "sha256", "SHA256" }, { "sha384", "SHA384" }, { "sha512", "SHA512" },
}
local GROUPS = {
	{ "modp768", "MODP768" }, { "modp1024", "MODP1024" }, { "modp1536", "MODP1536" }, { "modp2048", "MODP2048" },
	{ "modp3072", "MODP3072" }, { "modp4096", "MODP4096" }, { "ecp192", "ECP192" }, { "ecp224", "ECP224" },
	{ "ecp256", "ECP256" }, { "ecp384", "ECP384" }, { "ecp521", "ECP521" },
}

-- The remote peer -----------------------------------------------------------

local s = m:section(NamedSection, n.remote, "remote", translate("IPsec instance: ") .. name,
	translate("This section is used to configure the settings of the IPsec instance. Scroll your mouse pointer over field names in order to see helpful hints."))
s:tab("general", translate("General Settings"))
s:tab("advanced", translate("Advanced Settings"))

checkbox(s, "general", "enabled", translate("Enable"), translate("Turns the IPsec instance on or off."), "1", "0")

local o = s:taboption("general", Value, "gateway", translate("Remote endpoint"),
	translate("Domain name or IP address. Leave empty to only accept connections"))
o.datatype = "host"

choices(s:taboption("general", ListValue, "authentication_method", translate("Authentication method"),
	translate("Choose the authentication. Pre-sahred key or x.509 standart certificates")),
	{ { "psk", translate("Pre-shared key") }, { "x509", translate("X.509") } })

o = s:taboption("general", Value, "pre_shared_key", translate("Pre shared key"),
	translate("A shared password used for authentication between IPsec peers. Allowed characters (a-zA-Z0-9!@#$%&*+-/=?^_`{|}~. )"))
o.password = true
o.datatype = PSK
o:depends("authentication_method", "psk")

for _, f in ipairs({
	{ "general", "key", translate("Key"), translate("Upload private key file") },
	{ "general", "leftcert", translate("Local certificate"), translate("Upload this device certificate file") },
	{ "advanced", "rightcert", translate("Remote certificate"), translate("Upload remote device certificate file") },
	{ "general", "cacert", translate("CA Certificate"), translate("Upload CA certificate file") },
}) do
	o = s:taboption(f[1], FileUpload, f[2], f[3], f[4])
	o:depends("authentication_method", "x509")
end

o = s:taboption("general", Value, "local_identifier", translate("Local identifier"),
	translate("How the left participant should be identified for authentication"))
o.placeholder = "IP, FQDN"
o.datatype = "string"

o = s:taboption("general", Value, "remote_identifier", translate("Remote identifier"),
	translate("How the right participant should be identified for authentication"))
o.placeholder = "IP, FQDN"
o.datatype = "string"

-- The connection -------------------------------------------------------------

if instance.has(m.uci, n.connection, "connection") then
	s = m:section(NamedSection, n.connection, "connection", translate("Connection settings"))
	s:tab("general", translate("General Settings"))
	s:tab("advanced", translate("Advanced Settings"))

	choices(s:taboption("general", ListValue, "mode", translate("Mode"),
		translate("What operation should be done automatically at IPsec startup")),
		{ { "start", translate("Start") }, { "add", translate("Add") }, { "route", translate("Route") } })

	o = choices(s:taboption("general", ListValue, "type", translate("Type"),
		translate("Type of connection.") .. "<br />" ..
		translate("Tunnel - protects internal routing information by encapsulating the entire IP packet (IP header and payload); is commonly used in site-to-site VPN connections; supports NAT traversal.") .. "<br />" ..
		translate("Transport - only encapsulates IP payload data; is used in client-to-site VPN connections; does not support NAT traversal; usually implemented with other tunneling protocols (for example, L2TP).")),
		{ { "tunnel", translate("Tunnel") }, { "transport", translate("Transport") } })
	-- the IPsec service finds the connection only through the remote's
	-- list named after the type
	function o.write(self, section, value)
		self.map:del(n.remote, "transport")
		self.map:del(n.remote, "tunnel")
		self.map:set(n.remote, value, { section })
		return ListValue.write(self, section, value)
	end

	local tunnel_only = { type = "tunnel", defaultroute = false }

	o = s:taboption("general", DynamicList, "local_subnet", translate("Local subnet"),
		translate("Private subnet behind the left (local) participant, expressed as network/netmask. IKEv2 supports multiple subnets, IKEv1 only interprets the first subnet"))
	o.datatype = "list(netmask)"
	o.placeholder = "192.168.1.0/24"
	o:depends(tunnel_only)

	o = s:taboption("general", DynamicList, "remote_subnet", translate("Remote subnet"),
		translate("Private subnet behind the right (remote) participant, expressed as network/netmask. IKEv2 supports multiple subnets, IKEv1 only interprets the first subnet"))
	o.datatype = "list(netmask)"
	o.placeholder = "192.168.2.0/24"
	o:depends(tunnel_only)

	o = s:taboption("general", ListValue, "bind_to", translate("Bind to"),
		translate("Bind to GRE interface to create GRE over IPsec"))
	o:value("-", translate("None"))
	for _, iface in ipairs(instance.gre_interfaces(m.uci)) do
		o:value(iface, iface .. " (GRE)")
	end
	o:depends("type", "transport")
	function o.write(self, section, value)
		instance.rebind(self.map.uci, value, self.map:get(section, "bind_to"))
		return ListValue.write(self, section, value)
	end
	-- also when the field is hidden (the type is no longer transport): the
	-- interface is no longer bound and comes up by itself again
	function o.remove(self, section)
		instance.release(self.map.uci, self.map:get(section, "bind_to"))
		return ListValue.remove(self, section)
	end

	choices(s:taboption("general", ListValue, "keyexchange", translate("Key exchange"),
		translate("Internet Key Exchange (IKE) version used for exchanging keys.") .. "<br />" ..
		translate("IKEv1 - more commonly used but contains known issues, for example, dealing with NAT.") .. "<br />" ..
		translate("IKEv2 - updated version with increased and improved capabilities, such as integrated NAT support, supported multihosting, deprecated exchange modes (does not use main or aggressive mode; only 4 messages required to establish a connection).")),
		{ { "ikev1", translate("IKEv1") }, { "ikev2", translate("IKEv2") } })

	o = checkbox(s, "general", "defaultroute", translate("Default route"),
		translate("Route all traffic through the IPSec tunnel"), "1", "0")
	o:depends("type", "tunnel")

	o = checkbox(s, "advanced", "aggressive", translate("Aggressive"),
		translate("Aggressive can be used only on outgoing connections"), "yes")
	o:depends("keyexchange", "ikev1")

	checkbox(s, "advanced", "forceencaps", translate("Force encapsulation"),
		translate("Force UDP encapsulation for ESP packets even if no NAT situation is detected. This may help to surmount restrictive firewalls"),
		"yes", "no")
	checkbox(s, "advanced", "local_firewall", translate("Local firewall"),
		translate("Whether the left (local) participant is doing forwarding-firewalling (including masquerading) using iptables for traffic from the right (remote) subnet"),
		"yes", "no", "yes")
	checkbox(s, "advanced", "remote_firewall", translate("Remote firewall"),
		translate("Whether the right (remote) participant is doing forwarding-firewalling (including masquerading) using iptables for traffic from the left (local) subnet"),
		"yes", "no")

	o = s:taboption("advanced", Value, "inactivity", translate("Inactivity"),
		translate("Defines the timeout interval, after which a CHILD_SA is closed if it did not send or receive any traffic"))
	o.placeholder = "none"
	o.datatype = "uinteger"

	checkbox(s, "advanced", "_dpd", translate("Dead peer detection"),
		translate("Controls the use of the Dead Peer Detection protocol where notification messages are periodically sent in order to check the liveliness of the IPsec peer"),
		"1")

	o = choices(s:taboption("advanced", ListValue, "dpdaction", translate("DPD action"),
		translate("controls the use of the Dead Peer Detection protocol where notification messages") .. "<br />" ..
		translate(" are periodically sent in order to check the liveliness of the IPsec peer")),
		{ { "restart", translate("Restart") }, { "hold", translate("Hold") }, { "clear", translate("Clear") },
		  { "none", translate("None") } })
	o:depends("_dpd", "1")

	o = s:taboption("advanced", Value, "dpddelay", translate("DPD delay"),
		translate("defines the period time interval with which R_U_THERE messages/INFORMATIONAL exchanges are sent to the peer"))
	o.placeholder = "30s"
	o:depends("_dpd", "1")

	o = s:taboption("advanced", Value, "remote_sourceip", translate("Remote source IP"),
		translate("The internal source IP to use in a tunnel for the remote (right) peer"))
	o.datatype = SOURCE_IP
	o.placeholder = "10.0.2.0/24"
	o:depends("type", "tunnel")

	o = s:taboption("advanced", Value, "local_sourceip", translate("Local source IP"),
		translate("The internal (left) source IP to use in a tunnel, also known as virtual IP"))
	o.datatype = SOURCE_IP
	o.placeholder = "10.0.1.0/24"
	o:depends("type", "tunnel")

	o = s:taboption("advanced", DynamicList, "rightdns", translate("Remote DNS"),
		translate("Comma separated list of DNS server addresses to exchange as configuration attributes. On the responder, only fixed IPv4/IPv6 addresses are allowed and define DNS servers assigned to the client"))
	o.placeholder = "8.8.8.8"
	o.datatype = "ipaddr"
	o:depends("type", "tunnel")

	o = s:taboption("advanced", Value, "leftprotoport", translate("Locally allowed protocols"),
		translate("Allowed protocols and ports over connection, also called Port Selectors. Defines in form of 'protocol/port' eg:'17/1701' or '17/%any' or 'udp/l2f'"))
	o.placeholder = "tcp/smtp"
	o.datatype = PROTOCOLS

	o = s:taboption("advanced", Value, "rightprotoport", translate("Remotely allowed protocols"),
		translate("Allowed protocols and ports over connection, also called Port Selectors"))
	o.placeholder = "tcp/smtp"
	o.datatype = PROTOCOLS

	o = s:taboption("advanced", DynamicList, "custom", translate("Custom option"), translate("Syntax opton=value"))
	o.placeholder = "reqid=1"
	o.datatype = CUSTOM

	o = s:taboption("advanced", Value, "passthrough", translate("Passthrough"), translate("Select passthrough interfaces"))
	o.template = "cbi/network_netlist"
	o.widget = "checkbox"
	o.nocreate = true
	o:depends(tunnel_only)
	-- one option: the chosen names joined by single blanks, in the order sent
	function o.formvalue(self, section)
		local v = Value.formvalue(self, section)
		if type(v) == "table" then
			v = table.concat(v, " ")
		end
		return v
	end
	function o.cfgvalue(self, section)
		local v = self.map:get(section, self.option)
		if type(v) == "table" then
			v = table.concat(v, " ")
		end
		return v
	end
end

-- The proposals: phase 1 in N_ph1, phase 2 in N_ph2; the switches and
-- lifetimes are options of the remote and of the connection ------------------

if instance.has(m.uci, n.phase1, "proposal") then
	s = m:section(NamedSection, n.phase1, "proposal", translate("Proposal settings"),
		translate("This section is used to configure IKE (Internet Key Exchange) phase 1 & 2 settings. IKE is a protocol used to set up security associations (SAs) for the IPsec connection. This process is required before any IPsec tunnel can be established."))
	s:tab("phase1", translate("Phase 1"))
	s:tab("phase2", translate("Phase 2"))

	local has_connection = instance.has(m.uci, n.connection, "connection")
	local has_phase2 = instance.has(m.uci, n.phase2, "proposal")

	local function algorithm(tab, option, title, description, list, default)
		local f = choices(s:taboption(tab, ListValue, option, title, description), list)
		f.default = default
		return f
	end
	local function lifetime(tab, option, title, placeholder, description)
		local f = s:taboption(tab, Value, option, title, description)
		f.placeholder = placeholder
		f.datatype = LIFETIME
		return stored_in(f, n.connection, option)
	end
	local function force_switch(tab, option, section)
		return stored_in(checkbox(s, tab, option, translate("Force crypto proposal"),
			translate("Only chosen proposals will be used"), "1", "0"), section, "force_crypto_proposal")
	end

	algorithm("phase1", "encryption_algorithm", translate("Encryption algorithm"),
		translate("Algorithm used for data encryption."), CIPHERS, "aes128")
	algorithm("phase1", "hash_algorithm", translate("Authentication"),
		translate("Algorithm used for exchanging authentication information."), HASHES, "sha1")
	algorithm("phase1", "dh_group", translate("DH group"),
		translate("The DH (Diffie-Hellman) group must match with another incoming connection to establish IPSec"), GROUPS, "modp1536")
	force_switch("phase1", "force_crypto_proposal", n.remote)
	if has_connection then
		lifetime("phase1", "ikelifetime", translate("IKE lifetime"), "3h",
			translate("How long the keying channel of a connection (ISAKMP or IKE SA) should last before being renegotiated. The time is specified in seconds. The s, m, h and d suffixes explicitly define the units for seconds, minutes, hours and days, respectively"))
	end

	-- phase 2: the options of N_ph2 without the final "2" of the field names
	if has_phase2 then
		stored_in(algorithm("phase2", "encryption_algorithm2", translate("Encryption algorithm"),
			translate("Algorithm used for data encryption."), CIPHERS, "aes128"), n.phase2, "encryption_algorithm")
		stored_in(algorithm("phase2", "hash_algorithm2", translate("Hash algorithm"),
			translate("Algorithm used for exchanging hash information."), HASHES, "sha1"), n.phase2, "hash_algorithm")
		o = algorithm("phase2", "dh_group2", translate("PFS group"),
			translate("The PFS (Perfect Forward Secrecy) group must match with another incoming connection to establish IPSec"), GROUPS, "modp1536")
		o:value("no_pfs", translate("No PFS"))
		stored_in(o, n.phase2, "dh_group")
	end
	if has_connection then
		force_switch("phase2", "force_crypto_proposal2", n.connection)
		lifetime("phase2", "lifetime", translate("Lifetime"), "1h",
			translate("How long a particular instance of a connection (a set of encryption/authentication keys for user packets) should last, from successful negotiation to expiry. The time is specified in seconds. The s, m, h and d suffixes explicitly define the units for seconds, minutes, hours and days, respectively"))
	end
end

function m.on_before_commit(self)
	util_quil.apply_ipsec_firewall()
end

return m
