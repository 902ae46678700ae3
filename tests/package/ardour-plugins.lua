-- Lists the VST 3 plug-ins a headless Ardour offers, one "VST3<tab>name<tab>module"
-- line each: ardour7-lua ardour-plugins.lua <new session folder>
AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(arg[1], "plugins", 48000), "cannot create the session")
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.VST3 then print("VST3\t" .. info.name .. "\t" .. info.path) end
end
close_session()
