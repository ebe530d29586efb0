%
O2001 (BOLT CIRCLE: A DRILLING SUBROUTINE CALLED FROM A LOOP)
#<_safe> = 5
#<_depth> = -3
O<peck> sub
	( #1 and #2: the hole's X and Y )
	G0 X#1 Y#2
	G0 Z#<_safe>
	G1 Z#<_depth> F120
	G0 Z#<_safe>
O<peck> endsub
G21 G90 G17 G94
T2 M6
S3000 M3
G0 Z10
#<count> = 6
#<radius> = 20
#<i> = 0
O100 while [#<i> LT #<count>]
	#<angle> = [360 / #<count> * #<i>]
	O<peck> call [50 + #<radius> * COS[#<angle>]] [40 + #<radius> * SIN[#<angle>]]
	#<i> = [#<i> + 1]
O100 endwhile
O101 if [#<count> GT 4]
	G0 X50 Y40
	G1 Z#<_depth> F120 (the centre hole)
	G0 Z10
O101 endif
M5
M30
%
