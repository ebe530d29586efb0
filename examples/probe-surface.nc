( probe-surface.nc: find the top of the work with the probe on the spindle. )
( G38.2 moves Z down until the probe touches and fails the program without contact; )
( G38.3 makes the same move without failing. The touch lands in #5061 to #5066, the )
( machine positions of the axes, and #5070: 1 touched, 0 not. )
( Select the probe input first with host message 1015. )
G21 G90
G0 Z0
G38.2 Z-10 F300      ( fast, down to the work )
G0 Z-1               ( clear of the surface again )
G38.3 Z-10 F60       ( slow, for the measured touch )
G0 Z0
M2
