; hand written at the machine: a slot and a helical bore, lower case and spaced words
%
o100
g21 g90 g17 g94
t1 m6 (6 mm end mill)
s 6000 m3
g0 x 10 y 10
g43 z 5 h1
(MSG, check the vise before the first cut)
g1 z-0.5 f150
x30 f600 ; slot
y 20
x 10
y10
g0 z2
x60 y40
; helical bore, radius 4, three turns to Z-3
g1 x64 f300
g3 x64 y40 z-3 i-4 j0 p3
g3 i-4 j0
g1 x60
g0 z5
m5
/m1
m30
%
