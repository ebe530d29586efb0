%
O1001 (pocket.nc: a 40 x 30 mm pocket with 5 mm corner radii, 4 mm deep in two passes)
(For the example mill, examples/mill3.ini: X Y Z at 1000 counts per mm, 3000 mm/min at most.)
(The program works from the machine's zero: X 10..50, Y 10..40, Z +5 down to -4.)
(Tool: 6 mm end mill, its radius already taken off the contour below.)
G21 G17 G90 G94 G40 G49 G54
G64 P0.02 (corners may be rounded by 0.02 mm)
T1 M6
S9000 M3
M8
G0 Z5
G0 X13 Y18

(Pass 1: 2 mm deep)
G1 Z-2 F150
G1 Y32 F600
G2 X18 Y37 I5 J0
G1 X42
G2 X47 Y32 I0 J-5
G1 Y18
G2 X42 Y13 I-5 J0
G1 X18
G2 X13 Y18 I0 J5
(Clear the middle: a zig-zag inside the contour)
G1 X19 Y19
X41
Y25
X19
Y31
X41

(Pass 2: 4 mm deep, the same contour in radius form)
G0 Z1
G0 X13 Y18
G1 Z-4 F150
G1 Y32 F600
G2 X18 Y37 R5
G1 X42
G2 X47 Y32 R5
G1 Y18
G2 X42 Y13 R5
G1 X18
G2 X13 Y18 R5
G1 X19 Y19
X41
Y25
X19
Y31
X41

G0 Z5
M9
M5
G0 X0 Y0
M30
%
