%
O1002 (drill-pattern.nc: a spot, drill and peck pattern on a 3 x 2 grid)
(For the example mill, examples/mill3.ini. Holes at X 20/40/60, Y 20/40; Z +10 clear.)
G21 G17 G90 G94 G80
G0 Z10

(Spot each hole 0.5 mm deep with a short dwell; back to the R plane between holes)
T1 M6
S6000 M3
G99 G82 X20 Y20 Z-0.5 R2 P0.2 F200
X40
X60
Y40
X40
X20
G80
G0 Z10

(Drill the bottom row through 6 mm with G81, back to the first Z after each hole)
T2 M6
S4000 M3
M8
G98 G81 X20 Y20 Z-6 R2 F250
X40
X60
G80

(Peck the top row 15 mm deep with G83 in 4 mm pecks)
G98 G83 X60 Y40 Z-15 R2 Q4 F200
X40
X20
G80

(Chip-breaking pecks with G73 on one more hole, in incremental mode)
G0 X80 Y30 Z10
G91 G99 G73 Z-10 R-8 Q2 F200
G90 G80
G0 Z10
M9
M5
G0 X0 Y0
M30
%
