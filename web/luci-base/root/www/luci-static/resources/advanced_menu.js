'use strict';
'require baseclass';
'require rpc';

/* The menu mode as the pages with elements of advanced menu mode ask for it
 * each time they load (System, Interfaces, Backup / Flash Firmware). */

var PERMISSION_DENIED = 6;

var callAdvancedMenu = rpc.declare({ object: 'luci', method: 'isAdvancedMenuEnabled' });

return baseclass.extend({
	// Resolves to true only for a reply whose "result" is true; any other
	// reply, a bus error status too, is normal mode. A query that the access
	// rules refuse rejects, so that the page asking does not load.
	query: function() {
		return callAdvancedMenu().then(function(reply) {
			if (reply === PERMISSION_DENIED)
				throw new Error(_('Unable to ask for the menu mode: %s').format(rpc.getStatusText(reply)));
			return !!(reply && reply.result === true);
		});
	}
});
