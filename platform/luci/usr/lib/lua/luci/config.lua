-- The framework's own settings (UCI package luci) as a table of sections:
-- luci.config.main.mediaurlbase, luci.config.themes, luci.config.sauth ...
local uci = require "uci"
local setmetatable = setmetatable

module "luci.config"

local sections = uci.cursor():get_all("luci") or {}
setmetatable(_M, { __index = function(_, name) return sections[name] end })
