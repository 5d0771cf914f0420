-- What the dispatcher knows of the request being served: the path, the
-- node tree and the node that runs, the arguments after a leaf entry, and
-- the logged-in session (authsession, authtoken, authuser). Pages and
-- themes read it as luci.dispatcher.context.
return setmetatable({}, { __index = function(t, k)
	if k == "request" or k == "requestpath" then
		return t.path
	end
end })
