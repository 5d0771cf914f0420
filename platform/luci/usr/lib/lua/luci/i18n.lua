-- Translation calls of the framework. No catalogue is installed, so every
-- text is returned as written.
local string = string

module "luci.i18n"

context = { lang = "en", parent = nil }

function translate(key)
	return key
end

function translatef(key, ...)
	return string.format(key, ...)
end
