#!/usr/bin/env python3
"""Draws the sample game's torch and writes its flame as a particle effect file.

Writes samples/Assets/Effects/torch.xml (the effect format is docs/particle-effects.md) and the torch's stick,
samples/Assets/Textures/torch.png. The particle pictures are drawn here and embedded in the effect as base64
PNG files, with the PNG writer of make_sample_textures.py. Run it again after changing a drawing; the files
are committed."""
import base64
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_sample_textures import mix, write_png  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "Assets")


def png_bytes(width, height, pixel):
    """The PNG file of the drawing, as bytes."""
    handle, path = tempfile.mkstemp(suffix=".png")
    os.close(handle)
    try:
        write_png(path, width, height, pixel)
        with open(path, "rb") as source:
            return source.read()
    finally:
        os.remove(path)


def blob(size, softness, wobble=0.0, phase=0.0):
    """A round white spot fading out to its edge; wobble bends the edge a little (for animation frames)."""
    centre = (size - 1) / 2.0

    def pixel(x, y):
        dx, dy = x - centre, y - centre
        radius = centre * (1.0 + wobble * math.sin(3.0 * math.atan2(dy, dx) + phase))
        d = math.hypot(dx, dy) / max(radius, 0.001)
        if d >= 1.0:
            return (255, 255, 255, 0)
        alpha = 1.0 - d ** softness
        return (255, 255, 255, int(round(255 * alpha)))

    return pixel


def stick(x, y):
    """The torch: a wooden stick, 16 x 64, with an iron band below a charred top."""
    if x < 4 or x > 11:
        return (0, 0, 0, 0)
    if y < 6:
        return (40, 28, 22, 255)
    if 40 <= y < 46:
        return (70, 74, 80, 255)
    grain = (96, 64, 40, 255) if (x + y // 7) % 4 else (84, 56, 34, 255)
    return mix(grain, (60, 40, 26, 255), y / 64.0)


def texture(width, height, pixel):
    data = base64.b64encode(png_bytes(width, height, pixel)).decode("ascii")
    lines = [data[i:i + 96] for i in range(0, len(data), 96)]
    body = "\n            ".join(lines)
    return '<TEXTURE width="%d" height="%d">\n            %s\n          </TEXTURE>' % (width, height, body)


def effect():
    flames = "\n          ".join(texture(16, 16, blob(16, 1.6, 0.12, phase)) for phase in (0.0, 2.1, 4.2))
    smoke = texture(16, 16, blob(16, 0.8))
    ember = texture(4, 4, blob(4, 2.0))
    return """<?xml version="1.0" encoding="UTF-8"?>
<!-- The sample's torch flame, written by tools/make_sample_effect.py (the format: docs/particle-effects.md).
     The first layer is drawn on top: the flame over its embers and smoke. -->
<EFFECT version="1">
  <FOLDER name="fire">
    <EMITTER name="torch" duration="1000" loop="1">
      <LAYER name="flame">
        <PARTICLE_TYPE name="flame" intensive="1" rate="60" life_min="350" life_max="700"
                       speed_min="35" speed_max="75" angle="90" spread="30" size_start="1.5" size_end="0.3"
                       gravity="0;-60" color_start="150;255;180;60" color_end="0;230;50;0"
                       shape="circle" shape_size="5;0" frame_rate="9">
          %s
        </PARTICLE_TYPE>
      </LAYER>
      <LAYER name="embers">
        <PARTICLE_TYPE name="ember" intensive="1" rate="6" life_min="500" life_max="900"
                       speed_min="50" speed_max="100" angle="90" spread="50" gravity="0;40"
                       color_start="255;255;170;60" color_end="0;255;80;0" shape="circle" shape_size="4;0">
          %s
        </PARTICLE_TYPE>
      </LAYER>
      <LAYER name="smoke">
        <PARTICLE_TYPE name="smoke" rate="8" life_min="900" life_max="1400" speed_min="20" speed_max="40"
                       angle="90" spread="20" size_start="0.8" size_end="2.2" spin_min="-40" spin_max="40"
                       color_start="120;60;60;60" color_end="0;90;90;90" shape="rectangle" shape_size="8;2">
          %s
        </PARTICLE_TYPE>
      </LAYER>
    </EMITTER>
  </FOLDER>
</EFFECT>
""" % (flames, ember, smoke)


def main():
    effects = os.path.join(ASSETS, "Effects")
    os.makedirs(effects, exist_ok=True)
    with open(os.path.join(effects, "torch.xml"), "w", encoding="utf-8") as out:
        out.write(effect())
    write_png(os.path.join(ASSETS, "Textures", "torch.png"), 16, 64, stick)


if __name__ == "__main__":
    main()
