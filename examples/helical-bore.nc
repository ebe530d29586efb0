%
O1003 (helical-bore.nc: a 20 mm bore 6 mm deep, milled on a helix with a 6 mm end mill)
(For the example mill, examples/mill3.ini. Bore centre X50 Y30; the tool path radius is 7 mm.)
G21 G17 G90 G94
T1 M6
S10000 M3
M7
G0 Z5
G0 X57 Y30
G1 Z0.5 F200
(Down 1.5 mm per turn: four turns with P, then one flat turn to clean the floor)
G3 X57 Y30 Z-5.5 I-7 J0 P4 F450
G3 X57 Y30 I-7 J0
(Finish pass: 0.5 mm more on the radius, arc in, full circle, arc out)
G1 X52.5 Y30 F300
G3 X57.5 Y30 R2.5
G3 X57.5 Y30 I-7.5 J0
G3 X52.5 Y30 R2.5
G0 Z5
(A short helical ramp in the side plane too: a quarter turn in ZX)
G0 X50 Y30
G18 G2 X55 Z0 Y31 I5 K0 F300
G17
G0 Z5
M9
M5
G0 X0 Y0
M2
%
