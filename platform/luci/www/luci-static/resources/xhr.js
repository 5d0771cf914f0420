/* Small XMLHttpRequest helper of the form pages: XHR.get / XHR.post with
 * a callback (xhr, parsed JSON) and XHR.poll for repeated requests. */
function XHR() {
	this.busy = false;
	this._xhr = null;
}

XHR.prototype._request = function(method, url, data, callback) {
	var self = this;
	var xhr = new XMLHttpRequest();
	this._xhr = xhr;
	this.busy = true;
	var body = null;
	if (data && typeof data === 'object') {
		var parts = [];
		for (var k in data)
			if (data.hasOwnProperty(k))
				parts.push(encodeURIComponent(k) + '=' + encodeURIComponent(data[k]));
		data = parts.join('&');
	}
	if (method === 'GET' && data)
		url += (url.indexOf('?') >= 0 ? '&' : '?') + data;
	else
		body = data || null;
	xhr.open(method, url, true);
	if (method === 'POST')
		xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
	xhr.onreadystatechange = function() {
		if (xhr.readyState !== 4) return;
		self.busy = false;
		var json = null;
		if (/json/.test(xhr.getResponseHeader('Content-Type') || '')) {
			try { json = JSON.parse(xhr.responseText); } catch (e) { json = null; }
		}
		if (callback) callback(xhr, json);
	};
	xhr.send(body);
};

XHR.prototype.get = function(url, data, callback) { this._request('GET', url, data, callback); };
XHR.prototype.post = function(url, data, callback) { this._request('POST', url, data, callback); };
XHR.prototype.abort = function() { if (this._xhr) this._xhr.abort(); this.busy = false; };

XHR.get = function(url, data, callback) { new XHR().get(url, data, callback); };
XHR.post = function(url, data, callback) { new XHR().post(url, data, callback); };

/* Repeated requests, each sent only once the one before was answered. On
 * a page with the framework's client library they join its poll loop, the
 * one loop of the page, and stop with it (as when the session has ended);
 * elsewhere a timer of their own sends them. */
XHR.poll = function(interval, url, data, callback) {
	if (window.L && L.poll && typeof L.poll.add === 'function') {
		var request = new XHR();
		var step = function() {
			return new Promise(function(resolve) {
				request.get(url, data, function(xhr, json) {
					try {
						if (callback) callback(xhr, json);
					} finally {
						resolve();
					}
				});
			});
		};
		L.poll.add(step, Math.max(1, interval));
		return step;
	}
	var x = new XHR();
	var run = function() {
		if (!x.busy) x.get(url, data, callback);
	};
	run();
	return window.setInterval(run, Math.max(1, interval) * 1000);
};
