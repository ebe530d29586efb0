( Probe the top of the work twice, then cut 0.5 mm below the mean of the two touches: the )
( blocks after a probing move read its result from #5063. )
G21 G90
G0 Z0
#<sum> = 0
O100 repeat [2]
	G38.2 Z-10 F300
	#<sum> = [#<sum> + #5063]
	G0 Z[#5063 + 1]
O100 endrepeat
#<top> = [#<sum> / 2]
G1 Z[#<top> - 0.5] F100
M2
