-- The `ipsec` packages of the service script's golden files: each covers
-- options and defaults of one kind. Golden files: golden/NAME.conf,
-- NAME.secrets and NAME.stderr (what the writer says on standard error).
return {
	{ name = "defaults", package = [[
config ipsec
	list interface 'lan'

config remote 'peer'
	option enabled '1'
	option authentication_method 'psk'
	option pre_shared_key 'Secret123'
	list tunnel 'peer_c'

config connection 'peer_c'

config remote 'off'
	option enabled '0'
	option gateway '198.51.100.9'
	option authentication_method 'psk'
	option pre_shared_key 'never'
	list tunnel 'peer_c'

config remote 'unset'
	option gateway '198.51.100.10'
	option pre_shared_key 'never'
	list tunnel 'peer_c'
]] },

	-- A subnet entry of two blank-separated subnets counts as two, as the
	-- forms' check takes it; a proposal name that is no section name adds
	-- nothing.
	{ name = "every_option", package = [[
config remote 'hq'
	option enabled 'yes'
	option gateway 'vpn.example.com'
	option authentication_method 'psk'
	option pre_shared_key '!@#$%&*+/=?^_`{|}~.-'
	option local_identifier 'router@example.com'
	option remote_identifier 'C=CH, O=Example #1'
	option crypto_proposal 'hq_ph1 no-such hq_extra hq_nocipher'
	option force_crypto_proposal '1'
	list tunnel 'hq_c'

config connection 'hq_c'
	option mode 'route'
	option type 'tunnel'
	list local_subnet '192.168.1.0/24'
	list local_subnet '192.168.5.0/24 192.168.6.0/24'
	list remote_subnet '10.0.0.0/8'
	list remote_subnet '172.16.0.0/12'
	option local_sourceip '10.0.1.1'
	option remote_sourceip '10.0.2.0/24'
	option local_firewall 'no'
	option remote_firewall 'yes'
	option ikelifetime '8h'
	option lifetime '20m'
	option _dpd '1'
	option dpdaction 'restart'
	option dpddelay '10s'
	option inactivity '300'
	option keyexchange 'ikev2'
	option forceencaps 'yes'
	list rightdns '192.0.2.53'
	list rightdns '2001:db8::53'
	option leftprotoport '17/1701'
	option rightprotoport '17/%any'
	option crypto_proposal 'hq_ph2 hq_ph2_aead hq_c'
	option force_crypto_proposal '1'
	list custom 'reqid=7'
	list custom 'compress=yes'

config proposal 'hq_ph1'
	option encryption_algorithm 'aes256'
	option hash_algorithm 'sha256'
	option dh_group 'modp2048'

config proposal 'hq_extra'
	option encryption_algorithm 'aes128gcm16'
	option hash_algorithm 'sha384'
	option dh_group 'ecp256'

config proposal 'hq_nocipher'
	option hash_algorithm 'md5'

config proposal 'hq_ph2'
	option encryption_algorithm '3des'
	option hash_algorithm 'md5'
	option dh_group 'no_pfs'

config proposal 'hq_ph2_aead'
	option encryption_algorithm 'aes256gcm16'
	option dh_group 'modp3072'
]] },

	{ name = "ikev1_split", package = [[
config remote 'branch'
	option enabled '1'
	option gateway '203.0.113.7'
	option authentication_method 'psk'
	option pre_shared_key 'branchkey'
	option local_identifier 'branch@example.com'
	list tunnel 'branch_c'

config connection 'branch_c'
	option mode 'add'
	option keyexchange 'ikev1'
	option aggressive 'yes'
	list local_subnet '192.168.1.0/24'
	list remote_subnet '10.1.0.0/16'
	list remote_subnet '10.2.0.0/16 10.4.0.0/16'
	list remote_subnet '10.3.0.0/16'
	option crypto_proposal 'branch_ph2'

config proposal 'branch_ph2'
	option encryption_algorithm 'aes192'
	option hash_algorithm 'sha1'
]] },

	{ name = "defaultroute", package = [[
config remote 'cloud'
	option enabled '1'
	option gateway '198.51.100.1'
	option authentication_method 'psk'
	option pre_shared_key 'cloudkey'
	list tunnel 'cloud_c'
	list tunnel 'cloud_kept'

config connection 'cloud_c'
	option defaultroute '1'
	list local_subnet '192.168.1.0/24'
	list remote_subnet '10.9.0.0/16'
	list remote_subnet '10.10.0.0/16'

config connection 'cloud_kept'
	option defaultroute '1'
	option local_sourceip '10.0.7.7'
	option local_firewall 'no'
	option keyexchange 'ikev2'
]] },

	{ name = "passthrough", package = [[
config remote 'site'
	option enabled '1'
	option gateway '198.51.100.2'
	option authentication_method 'psk'
	option pre_shared_key 'sitekey'
	list tunnel 'site_c'
	list tunnel 'site_list'

config connection 'site_c'
	option defaultroute '0'
	list local_subnet '192.168.1.0/24'
	list remote_subnet '10.20.0.0/16'
	option passthrough 'lan wan loopback lan'

config connection 'site_list'
	list remote_subnet '10.21.0.0/16'
	list passthrough 'loopback'
	list passthrough 'no_such_interface'
]] },

	{ name = "transport_x509", package = [[
config remote 'gre'
	option enabled '1'
	option gateway '198.51.100.3'
	option authentication_method 'x509'
	option key '/etc/luci-uploads/cbid.ipsec.gre.key'
	option leftcert '/etc/luci-uploads/cbid.ipsec.gre.leftcert'
	option rightcert '/etc/luci-uploads/cbid.ipsec.gre.rightcert'
	option cacert '/etc/luci-uploads/cbid.ipsec.gre.cacert'
	option local_identifier 'gre.example.com'
	list transport 'gre_c'

config connection 'gre_c'
	option type 'transport'
	option bind_to 'gre1'
	option leftprotoport '47'
	option rightprotoport '47'

config remote 'cert_and_psk'
	option enabled '1'
	option authentication_method 'x509'
	option pre_shared_key 'alsoset'
	option key '/etc/ipsec.d/private/router.pem'
	option cacert '/etc/ipsec.d/cacerts/ca.pem'
]] },

	{ name = "unsupported_method", package = [[
config remote 'legacy'
	option enabled '1'
	option gateway '198.51.100.4'
	option authentication_method 'xauth'
	option pre_shared_key 'legacykey'
	list tunnel 'legacy_c'
	list tunnel 'not_a_connection'
	list tunnel 'legacy_ph'

config connection 'legacy_c'
	list remote_subnet '10.30.0.0/16'

config proposal 'legacy_ph'
	option encryption_algorithm 'aes128'
]] },

	-- Values that try to add a directive or a secret: quotes, line feeds
	-- and "#" in every kind of value.
	{ name = "hostile", package = [[
config remote 'fine'
	option enabled '1'
	option gateway 'peer.example.com'
	option authentication_method 'psk'
	option pre_shared_key 'a"b
%any : PSK "injected"'
	option local_identifier 'me # not a comment'
	list tunnel 'fine_c'

config connection 'fine_c'
	list remote_subnet '10.40.0.0/16'
	list custom 'reqid=9'
	list custom 'auto=ignore
conn injected'

config remote 'gateway_newline'
	option enabled '1'
	option gateway '198.51.100.5
	leftupdown=/tmp/evil'
	option authentication_method 'psk'
	option pre_shared_key 'k1'
	list tunnel 'fine_c'

config remote 'id_quote'
	option enabled '1'
	option remote_identifier 'x" : PSK "y'
	option authentication_method 'psk'
	option pre_shared_key 'k2'

config remote 'subnet_newline'
	option enabled '1'
	option authentication_method 'psk'
	option pre_shared_key 'k3'
	list tunnel 'bad_c'

config connection 'bad_c'
	list remote_subnet '10.50.0.0/16'
	list remote_subnet '10.51.0.0/16
conn injected'

config remote 'proposal_backslash'
	option enabled '1'
	option authentication_method 'psk'
	option pre_shared_key 'k4'
	option crypto_proposal 'bad_ph'

config proposal 'bad_ph'
	option encryption_algorithm 'aes128\'
]] },
}
