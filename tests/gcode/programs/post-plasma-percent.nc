%
(post-plasma-percent.nc: a plasma post that writes its own '%' lines between the cuts)
(a hole and a slot in 3 mm plate; the torch is the spindle signal)
G21 G90 G17
G0 X10 Y10
% vfd enable
M3
G1 X30 Y10 F300
G1 X30 Y30
G1 X10 Y30
G1 X10 Y10
M5
%( *** START slot ***)
G0 X50 Y10
M3
G1 X80 Y10 F300
M5
G0 X0 Y0
M30
%%
