%
O2001 (demo-part.nc: the demo's part: a plate outline with rounded corners,)
(a circular boss cut with a helical plunge, and four drilled holes)
(For the example mill, examples/mill3.ini: X Y Z at 1000 counts per mm, 3000 mm/min at most.)
(The program works from the machine's zero: X 0..60, Y 10..50, Z +5 down to -2.)
G21 G17 G90 G94 G40 G49 G54
G64 P0.02 (corners may be rounded by 0.02 mm)
T2 M6
S12000 M3
G0 Z5
G0 X10 Y10

(Outline, 1 mm deep)
G1 Z-1 F600
G1 X50 F2400
G3 X60 Y20 I0 J10
G1 Y40
G3 X50 Y50 I-10 J0
G1 X10
G3 X0 Y40 I0 J-10
G1 Y20
G3 X10 Y10 I10 J0
G0 Z5

(Boss: down two turns of a helix, then one clean circle)
G0 X42 Y30
G1 Z0 F600
G2 X42 Y30 Z-1.5 I-12 J0 P2 F2400
G2 X42 Y30 I-12 J0
G0 Z5

(Four holes)
G98 G81 X20 Y20 Z-2 R1 F300
X20 Y40
X40 Y40
X40 Y20
G80
G0 Z10
M5
G0 X0 Y0
M30
%
