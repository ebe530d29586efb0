%
(thread-tap.nc: a thread and two tapped holes on the example mill, in millimetres)
(The spindle turns at 1000 RPM; the board keeps the thread in step with the spindle's)
(encoder and runs each tap itself: down 10 mm from the R plane at 1 mm a revolution,)
(slowing, reversing, and back up to R.)
N10 G21 G90 G17 G94
N20 S1000 M3
N30 G0 X10. Y10. Z5.
(A single-point thread along Z, 1 mm pitch)
N40 G33 Z-10. K1.
N50 G0 X12. 
N60 Z5.
(M8 x 1 tapped holes)
N70 G98 G84 X20. Y10. Z-8. R2. F1000.
N80 X30.
N90 G80
N100 M5
N110 G0 Z10.
N120 M30
%
