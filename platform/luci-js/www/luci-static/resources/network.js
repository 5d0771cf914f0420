'use strict';
'require uci';
'require rpc';
'require baseclass';

/*
 * Browser-side model of the network interfaces: the `interface` sections of
 * the UCI package `network` together with the network manager's run-time
 * state, each seen through the protocol class of its `proto`. Protocol
 * modules (protocol/NAME.js, one per protocol handler the network manager
 * reports) register their class here.
 */

var callInterfaceDump = rpc.declare({ object: 'network.interface', method: 'dump', expect: { 'interface': [] } });
var callProtoHandlers = rpc.declare({ object: 'network', method: 'get_proto_handlers', expect: { '': {} } });

var protocols = {};       // protocol name -> class
var virtualPatterns = []; // device names that belong to a protocol, not to a port
var errorCodes = {
	CONNECT_FAILED: _('Connection attempt failed'),
	INVALID_ADDRESS: _('IP address is invalid'),
	INVALID_GATEWAY: _('Gateway address is invalid'),
	INVALID_LOCAL_ADDRESS: _('Local IP address is invalid'),
	MISSING_ADDRESS: _('IP address is missing'),
	MISSING_PEER_ADDRESS: _('Peer address is missing'),
	NO_DEVICE: _('Network device is not present'),
	NO_IFACE: _('Unable to determine device name'),
	NO_IFNAME: _('Unable to determine device name'),
	NO_WAN_ADDRESS: _('Unable to determine external IP address'),
	NO_WAN_LINK: _('Unable to determine upstream interface'),
	PEER_RESOLVE_FAIL: _('Unable to resolve peer host name'),
	PIN_FAILED: _('Unable to verify PIN'),
	UNSUPPORTED_TYPE: _('Unsupported modem')
};

var state = null;

// Loads the package, the run-time state and the protocol modules once.
function initState(refresh) {
	if (!state || refresh) {
		state = Promise.all([
			L.resolveDefault(callInterfaceDump(), []),
			L.resolveDefault(callProtoHandlers(), {}),
			uci.load('network'),
			L.probeSystemFeatures()
		]).then(function(data) {
			var s = {
				interfaces: Array.isArray(data[0]) ? data[0] : [],
				protospecs: (data[1] && typeof data[1] === 'object') ? data[1] : {}
			};
			return Promise.all(Object.keys(s.protospecs).map(function(name) {
				return L.resolveDefault(L.require('protocol.' + name), null);
			})).then(function() { return s; });
		});
	}
	return state;
}

var loadedState = { interfaces: [], protospecs: {} };

function isVirtualIfname(name) {
	return virtualPatterns.some(function(re) { return re.test(name); });
}

var Protocol = baseclass.extend({
	__name__: 'Network.Protocol',

	__init__: function(name) {
		this.sid = name;
	},

	// An option as text (lists joined by blanks); '' when unset.
	_get: function(opt) {
		var v = uci.get('network', this.sid, opt);
		return Array.isArray(v) ? v.join(' ') : (v === null || v === undefined ? '' : v);
	},

	// A field of the network manager's status of this interface.
	_ubus: function(field) {
		var sid = this.sid;
		var status = loadedState.interfaces.filter(function(i) { return i['interface'] === sid; })[0];
		return status ? (field ? status[field] : status) : null;
	},

	get: function(opt) { return uci.get('network', this.sid, opt); },
	set: function(opt, value) { return uci.set('network', this.sid, opt, value); },

	getName: function() { return this.sid; },
	getProtocol: function() { return null; },
	getI18n: function() {
		switch (this.getProtocol()) {
		case 'none': return _('Unmanaged');
		case 'static': return _('Static address');
		case 'dhcp': return _('DHCP client');
		default: return _('Unknown');
		}
	},
	getType: function() { return this._get('type') || null; },
	getOpkgPackage: function() { return null; },

	// Whether the network manager has a handler for the protocol.
	isInstalled: function() {
		var proto = this.getProtocol();
		return proto === 'none' || proto === 'static' || proto === 'dhcp' ||
			Object.prototype.hasOwnProperty.call(loadedState.protospecs, proto);
	},
	isVirtual: function() { return false; },
	isFloating: function() { return false; },
	isDynamic: function() { return this._ubus('dynamic') === true; },
	isUp: function() { return this._ubus('up') === true; },
	isEmpty: function() { return this.isFloating() ? false : !this.getDevices() || !this.getDevices().length; },

	getUptime: function() { return +this._ubus('uptime') || 0; },
	getMetric: function() { return +this._ubus('metric') || 0; },

	// Name of the interface's network device.
	getIfname: function() {
		var name = this.isFloating() ? this._ubus('l3_device') : (this._ubus('device') || this._ubus('l3_device'));
		if (name)
			return name;
		var configured = L.toArray(this._get('device') || this._get('ifname'));
		return configured.length ? configured[0] : null;
	},

	getL3Device: function() {
		return this._ubus('l3_device') || this.getIfname();
	},

	// The physical devices the interface is bound to (none for virtual ones).
	getDevices: function() {
		if (this.isVirtual())
			return null;
		return L.toArray(this._get('device') || this._get('ifname')).filter(function(d) { return !isVirtualIfname(d); });
	},

	containsDevice: function(name) {
		if (!name)
			return false;
		if (this.isVirtual())
			return this.getIfname() === name;
		return (this.getDevices() || []).indexOf(name) >= 0 || this.getIfname() === name;
	},

	// The network manager's error codes with their texts.
	getErrors: function() {
		var errors = this._ubus('errors');
		if (!Array.isArray(errors))
			return null;
		return errors.map(function(e) {
			return errorCodes[e.code] || _('Unknown error (%s)').format(e.code);
		});
	},

	// Adds the protocol's fields to the interface editor's section.
	renderFormOptions: function() {},

	deleteConfiguration: function() {}
});

return baseclass.extend({
	Protocol: Protocol,

	// Registers a protocol; `methods` override the base class. Resolves the
	// class, which the protocol module returns.
	registerProtocol: function(name, methods) {
		var proto = Protocol.extend(Object.assign({
			getI18n: function() { return name; },
			isFloating: function() { return false; },
			isVirtual: function() {
				var spec = loadedState.protospecs[name];
				return !!(spec && spec.no_device);
			}
		}, methods, {
			__init__: function(sid) { this.sid = sid; },
			getProtocol: function() { return name; }
		}));
		protocols[name] = proto;
		return proto;
	},

	registerPatternVirtual: function(pattern) {
		virtualPatterns.push(pattern);
	},

	registerErrorCode: function(code, message) {
		if (typeof code !== 'string' || typeof message !== 'string' || errorCodes[code])
			return false;
		errorCodes[code] = message;
		return true;
	},

	// The interface `name` seen through the protocol class `protoName`.
	getProtocol: function(protoName, name) {
		var cls = protocols[protoName];
		if (cls)
			return cls.instantiate([name]);
		var generic = Protocol.extend({ getProtocol: function() { return protoName; } });
		return generic.instantiate([name]);
	},

	// One instance of every registered protocol (for the protocol choice).
	getProtocols: function() {
		return Object.keys(protocols).map(function(name) { return protocols[name].instantiate([null]); });
	},

	// The protocol handlers the network manager reports, by name.
	getProtocolHandlers: function() {
		return initState().then(function(s) { return s.protospecs; });
	},

	isVirtualIfname: isVirtualIfname,

	flushCache: function() {
		uci.unload('network');
		return initState(true).then(function(s) { loadedState = s; return s; });
	},

	getNetwork: function(name) {
		var self = this;
		return initState().then(function(s) {
			loadedState = s;
			var section = uci.get('network', name);
			if (!section || section['.type'] !== 'interface')
				return null;
			return self.getProtocol(section.proto || 'none', name);
		});
	},

	getNetworks: function() {
		var self = this;
		return initState().then(function(s) {
			loadedState = s;
			return uci.sections('network', 'interface').filter(function(section) {
				return section['.name'] !== 'loopback';
			}).map(function(section) {
				return self.getProtocol(section.proto || 'none', section['.name']);
			});
		});
	}
});
