'use strict';
'require baseclass';
'require rpc';
'require ui';
'require view.status.badge as badge';

/* Cellular Networks box: one card per modem slot in use, from the cellular
 * daemon's status reply. */

var callCellularStatus = rpc.declare({ object: 'cellular', method: 'status' });

// First matching row wins.
function signalIcon(rssi) {
	var icon;
	if (rssi <= -90) icon = 'signal-0.png';
	else if (rssi < -70) icon = 'signal-0-25.png';
	else if (rssi < -60) icon = 'signal-25-50.png';
	else if (rssi < -50) icon = 'signal-50-75.png';
	else icon = 'signal-75-100.png';
	return L.resource('icons/' + icon);
}

function text(v) { return (v === undefined || v === null) ? '' : String(v); }

function records(reply) {
	if (reply === null || typeof reply !== 'object' || typeof reply.message !== 'string')
		return [];
	try {
		var list = JSON.parse(reply.message);
		return Array.isArray(list) ? list.filter(function(r) { return r !== null && typeof r === 'object'; }) : [];
	}
	catch (e) {
		return [];
	}
}

function renderCard(r) {
	var rssi = (typeof r.rssi === 'number') ? r.rssi : Number(r.rssi);
	return E('div', { 'class': 'ifacebox' }, [
		E('div', { 'class': 'ifacebox-head center active' }, [E('strong', [text(r.device)])]),
		E('div', { 'class': 'ifacebox-body left' }, [
			ui.itemlist(E('span'), [
				_('Operator'), text(r.plmn_description) + '-' + text(r.plmn_code),
				_('Registration'), text(r.registration),
				_('ROAMING'), r.roaming === 'true' ? 'ROAMING' : 'HOME',
				_('Type'), text(r.net_type)
			]),
			E('br'),
			badge.render(signalIcon(rssi), _('Signal') + ': ' + text(r.rssi) + ' dBm', [
				_('Signal Strength'), text(r.rssi) + ' rssi',
				_('Data'), text(r.data_connectivity),
				_('IMEI'), text(r.imei),
				_('SIM'), text(r.sim_status)
			])
		])
	]);
}

return baseclass.extend({
	title: _('Cellular Networks'),

	load: function() {
		return L.resolveDefault(callCellularStatus(), {});
	},

	render: function(reply) {
		var list = records(reply);
		if (!list.length)
			return null;
		return E('div', { 'class': 'network-status-table' }, list.map(renderCard));
	}
});
