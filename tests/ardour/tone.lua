ardour {
	["type"]    = "dsp",
	name        = "Bass Drune Test Tone",
	category    = "Utility",
	license     = "MIT",
	author      = "Bass Drune tests",
	description = [[A sine tone while the transport rolls and silence while it stands; every roll starts the tone at phase 0, so each export of a range starting at 0 feeds the same samples.]]
}

-- level * sin(2 pi f n / rate) for n = 0, 1, ... from the start of the roll;
-- the test computes the same samples to render its references.

function dsp_params ()
	return {
		{ ["type"] = "input", name = "Frequency", min = 10, max = 20000, default = 100, unit = "Hz" },
		{ ["type"] = "input", name = "Level", min = 0, max = 1, default = 0.5 },
	}
end

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local rate = 48000
local pos = 0

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n)
	local ctrl = CtrlPorts:array ()
	local a = {}
	if Session:transport_rolling () then
		local w = 2 * math.pi * ctrl[1] / rate
		for s = 1, n do
			a[s] = ctrl[2] * math.sin (w * (pos + s - 1))
		end
		pos = pos + n
	else
		for s = 1, n do
			a[s] = 0
		end
		pos = 0
	end
	for c = 1, #outs do
		outs[c]:set_table (a, n)
	end
end
