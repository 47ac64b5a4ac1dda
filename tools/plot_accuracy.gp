# SPDX-License-Identifier: MIT
# Plot of the ulp error of both normal tails against u.
#   build/accuracy --plot-data build/ulp.dat
#   gnuplot -e "datafile='build/ulp.dat'" tools/plot_accuracy.gp   (writes docs/accuracy.png)
if (!exists("datafile")) datafile = "build/ulp.dat"
set terminal pngcairo size 1100,520 font ",11"
set output "docs/accuracy.png"
set multiplot layout 1,2 title "vek normal tails: error against MPFR, 40000 random u"
set xlabel "u"
set ylabel "error (ulp)"
set yrange [0:0.6]
set xrange [-38.5:38.5]
set grid
set key off
set title "P(u) = Pr(Z <= u)"
plot datafile using 1:2 with dots lc rgb "#1f77b4"
set title "Q(u) = Pr(Z > u)"
plot datafile using 1:3 with dots lc rgb "#d62728"
unset multiplot
