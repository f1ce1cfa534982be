-- Drives one Ardour session headless for the LV2 side of the Ardour test.
--
--   ardour7-lua ardour_session.lua create|open DIR NAME STEP...
--
-- Steps, run in order:
--   tone=HZ           a stereo track "Tone" whose first processor is the
--                     "Bass Drune Test Tone" generator at HZ
--   plugin=TYPE:ID    the plug-in of that type (LV2 or VST3) with that URI
--                     or name right after the generator; the steps below act
--                     on the processor after the generator
--   set=NAME:VALUE    a control (by its name) to a plain value
--   preset=LABEL      chooses a preset through Ardour's preset interface
--   values            prints "value<TAB>NAME<TAB>PLAIN" for every control
--                     input, as Ardour reads them back
--   export=PATH       exports the first 3 seconds of the master bus to
--                     PATH.wav (32-bit float)
--   save              saves the session
-- The last line is "done" when every step worked; a failed step prints
-- "error: ..." and stops.
--
-- Ardour numbers an LV2 plug-in's parameters by port, audio ports included,
-- while its Lua calls that set and get values count control ports only; a
-- control is found here by its position among the controls.

io.stdout:setvbuf ("no")

local seconds = 3
local export_preset = "5b0f3c1e-7a4d-4e21-9c86-2d1f0b6a8e47"

local function track ()
	local t = Session:route_by_name ("Tone")
	assert (not t:isnil (), "the session has no track \"Tone\"")
	return t
end

local function processor ()
	local p = track ():nth_plugin (1)
	assert (not p:isnil (), "the track has no plug-in after the generator")
	return p
end

-- Calls fn (n, port) for the nth control input of the processor's plug-in.
local function each_control (fn)
	local plug = processor ():to_insert ():plugin (0)
	for n = 0, plug:parameter_count () - 1 do
		local port, refs = plug:nth_parameter (n, false)
		if not refs[2] then break end
		if plug:parameter_is_input (port) and plug:parameter_is_control (port) then
			if fn (n, port, plug) then return end
		end
	end
end

local function control (name)
	local found
	each_control (function (n, port, plug)
		if plug:parameter_label (port) == name then
			found = n
			return true
		end
	end)
	assert (found, "the plug-in has no control \"" .. name .. "\"")
	return found
end

local steps = {
	tone = function (hz)
		local t = Session:new_audio_track (2, 2, nil, 1, "Tone", -1, ARDOUR.TrackMode.Normal, true):front ()
		local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Bass Drune Test Tone")
		assert (not gen:isnil (), "no tone generator (is tone.lua in the scripts folder?)")
		assert (t:add_processor_by_index (gen, 0, nil, true) == 0, "cannot add the tone generator")
		assert (ARDOUR.LuaAPI.set_processor_param (gen, 0, tonumber (hz)), "cannot set the tone's frequency")
	end,

	plugin = function (what)
		local kind, id = what:match ("^(%w+):(.+)$")
		assert (kind == "LV2" or kind == "VST3", "plugin=LV2:URI or plugin=VST3:NAME")
		local p = ARDOUR.LuaAPI.new_plugin (Session, id, ARDOUR.PluginType[kind], "")
		assert (not p:isnil (), "Ardour does not list the " .. kind .. " plug-in " .. id)
		assert (track ():add_processor_by_index (p, 1, nil, true) == 0, "cannot insert " .. id)
	end,

	set = function (setting)
		local name, value = setting:match ("^(.-):([^:]+)$")
		assert (ARDOUR.LuaAPI.set_processor_param (processor (), control (name), tonumber (value)),
			"cannot set " .. name)
	end,

	preset = function (label)
		local plug = processor ():to_insert ():plugin (0)
		local ps = plug:preset_by_label (label)
		assert (ps and ps.valid, "Ardour offers no preset \"" .. label .. "\"")
		assert (plug:load_preset (ps), "Ardour could not load the preset \"" .. label .. "\"")
	end,

	values = function ()
		local p = processor ()
		each_control (function (n, port, plug)
			local v = ARDOUR.LuaAPI.get_processor_param (p, n, true)
			print (string.format ("value\t%s\t%.17g", plug:parameter_label (port), v))
		end)
	end,

	export = function (path)
		local folder, name = path:match ("^(.*)/([^/]+)$")
		local e = Session:simple_export ()
		e:set_name (name)
		e:set_folder (folder)
		e:set_range (0, seconds * Session:nominal_sample_rate ())
		assert (e:set_preset (export_preset), "Ardour does not know the test's export preset")
		assert (e:check_outputs (), "nothing to export")
		assert (e:run_export (), "the export failed")
	end,

	save = function ()
		assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
	end,
}

local mode, dir, name = arg[1], arg[2], arg[3]
AudioEngine:set_backend ("None (Dummy)", "", "")
local session
if mode == "create" then
	session = create_session (dir, name, 48000)
elseif mode == "open" then
	session = load_session (dir, name)
else
	print ("error: the first argument must be create or open")
	return
end
if not session then
	print ("error: cannot " .. mode .. " the session " .. dir .. " (" .. name .. ")")
	return
end

local ok, err = pcall (function ()
	for i = 4, #arg do
		local step, value = arg[i]:match ("^([^=]+)=?(.*)$")
		local run = steps[step]
		if not run then error ("unknown step " .. arg[i]) end
		print ("step\t" .. arg[i])
		run (value)
	end
end)
close_session ()
if ok then
	print ("done")
else
	print ("error: " .. tostring (err))
end
