'use strict';
'require network';

/* The framework's protocol `none`: an interface bound to its device, with
 * no address of its own. */

return network.registerProtocol('none', {
	getI18n: function() {
		return _('Unmanaged');
	}
});
