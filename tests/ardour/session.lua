-- Drives one Ardour session headless for the integration test.
--
--   ardour7-lua session.lua create|open DIR NAME STEP...
--
-- Steps, run in order:
--   tone=HZ           a stereo track "Tone" whose first processor is the
--                     "Bass Drune Test Tone" generator at HZ
--   insert            Bass Drune right after the generator
--   set=NAME:VALUE    a Bass Drune parameter (by its name) to a plain value
--   preset=LABEL      chooses a preset or factory program through Ardour's
--                     preset interface, then lets the engine run two cycles
--   play              starts the transport
--   stop              stops it
--   roll=MS           rolls the transport for MS milliseconds, then stops it
--   deactivate        deactivates Bass Drune (what Ardour's bypass does to a
--                     plug-in without a bypass parameter)
--   activate          activates it again
--   store=N           stores mixer scene N
--   recall=N          recalls mixer scene N
--   values            prints "value<TAB>NAME<TAB>PLAIN" for every parameter,
--                     as Ardour reads them back
--   export=PATH       exports the first 3 seconds of the master bus to
--                     PATH.wav (32-bit float)
--   save              saves the session
-- The last line is "done" when every step worked; a failed step prints
-- "error: ..." and stops.

io.stdout:setvbuf ("no")

local seconds = 3
local export_preset = "5b0f3c1e-7a4d-4e21-9c86-2d1f0b6a8e47"

local function track ()
	local t = Session:route_by_name ("Tone")
	assert (not t:isnil (), "the session has no track \"Tone\"")
	return t
end

local function plugin ()
	local t = track ()
	for i = 0, 16 do
		local p = t:nth_plugin (i)
		if p:isnil () then break end
		if p:name () == "Bass Drune" then return p end
	end
	error ("the track has no Bass Drune")
end

local function parameter (proc, name)
	local plug = proc:to_insert ():plugin (0)
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_input (i) and plug:parameter_label (i) == name then return i end
	end
	error ("Bass Drune has no parameter \"" .. name .. "\"")
end

-- Waits until done () answers true, for at most ten seconds.
local function wait_for (done, what)
	for _ = 1, 1000 do
		if done () then return end
		ARDOUR.LuaAPI.usleep (10000)
	end
	error (what)
end

-- Lets the engine end two more process cycles. The second began after this
-- call, so what Ardour leaves to its process thread (it deactivates a
-- plug-in there, for one) has been done by then.
local function two_cycles ()
	for _ = 1, 2 do
		local n = AudioEngine:processed_samples ()
		wait_for (function () return AudioEngine:processed_samples () ~= n end, "the engine does not run")
	end
end

local steps
steps = {
	tone = function (hz)
		local t = Session:new_audio_track (2, 2, nil, 1, "Tone", -1, ARDOUR.TrackMode.Normal, true):front ()
		local gen = ARDOUR.LuaAPI.new_luaproc (Session, "Bass Drune Test Tone")
		assert (not gen:isnil (), "no tone generator (is tone.lua in the scripts folder?)")
		assert (t:add_processor_by_index (gen, 0, nil, true) == 0, "cannot add the tone generator")
		assert (ARDOUR.LuaAPI.set_processor_param (gen, 0, tonumber (hz)), "cannot set the tone's frequency")
	end,

	insert = function ()
		local p = ARDOUR.LuaAPI.new_plugin (Session, "Bass Drune", ARDOUR.PluginType.VST3, "")
		assert (not p:isnil (), "Ardour does not list the VST3 plug-in \"Bass Drune\"")
		assert (track ():add_processor_by_index (p, 1, nil, true) == 0, "cannot insert Bass Drune")
		assert (track ():nth_plugin (1):name () == "Bass Drune", "Bass Drune is not right after the generator")
	end,

	set = function (setting)
		local name, value = setting:match ("^(.-):([^:]+)$")
		local p = plugin ()
		assert (ARDOUR.LuaAPI.set_processor_param (p, parameter (p, name), tonumber (value)),
			"cannot set " .. name)
	end,

	preset = function (label)
		local plug = plugin ():to_insert ():plugin (0)
		local ps = plug:preset_by_label (label)
		assert (ps and ps.valid, "Ardour offers no preset \"" .. label .. "\"")
		assert (plug:load_preset (ps), "Ardour could not load the preset \"" .. label .. "\"")
		-- A program chosen while the engine runs is applied in the next
		-- process cycle.
		two_cycles ()
	end,

	play = function ()
		Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
		wait_for (function () return Session:transport_rolling () end, "the transport does not start")
	end,

	stop = function ()
		Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
		wait_for (function () return not Session:transport_rolling () end, "the transport does not stop")
		-- The tone starts its next roll at phase 0 once it has run a cycle
		-- standing still.
		two_cycles ()
	end,

	roll = function (ms)
		steps.play ()
		ARDOUR.LuaAPI.usleep (tonumber (ms) * 1000)
		steps.stop ()
	end,

	deactivate = function ()
		plugin ():deactivate ()
		two_cycles ()
	end,

	activate = function ()
		plugin ():activate ()
		two_cycles ()
	end,

	store = function (n)
		Session:store_nth_mixer_scene (tonumber (n))
	end,

	recall = function (n)
		assert (Session:apply_nth_mixer_scene (tonumber (n)), "cannot recall mixer scene " .. n)
	end,

	values = function ()
		local p = plugin ()
		local plug = p:to_insert ():plugin (0)
		for i = 0, plug:parameter_count () - 1 do
			if plug:parameter_is_input (i) then
				local v = ARDOUR.LuaAPI.get_processor_param (p, i, true)
				print (string.format ("value\t%s\t%.17g", plug:parameter_label (i), v))
			end
		end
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
