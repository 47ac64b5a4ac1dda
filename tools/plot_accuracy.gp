# SPDX-License-Identifier: MIT
# Plot of the ulp error of the normal and lognormal upper tails against u.
#   build/accuracy --plot-data build/ulp.dat --seed 11
#   gnuplot -e "datafile='build/ulp.dat'" tools/plot_accuracy.gp   (writes docs/accuracy.png)
# Errors below 10^-3 ulp (exact results included) are drawn at 10^-3.
if (!exists("datafile")) datafile = "build/ulp.dat"
set terminal pngcairo size 1200,540 font ",11"
set output "docs/accuracy.png"
set multiplot layout 1,2 title "vek upper tails: error against MPFR, 20000 random u"
atleast(y) = (y < 1e-3 ? 1e-3 : y)
set xlabel "u"
set ylabel "error (ulp)"
set logscale y
set yrange [1e-3:1e4]
set xrange [-38.5:38.5]
set grid
set key top left
set title "Q(u) at a double u"
plot datafile using 1:(atleast($4)) with dots lc rgb "#999999" title "naive 0.5 erfc(u/sqrt 2)", \
     datafile using 1:(atleast($2)) with points pt 7 ps 0.2 lc rgb "#1f77b4" title "vek, portable kernel", \
     datafile using 1:(atleast($3)) with points pt 7 ps 0.1 lc rgb "#d62728" title "vek, FMA kernel"
set title "lognormal Q(x; mu, sigma) against the exact tail"
plot datafile using 1:(atleast($5)) with points pt 7 ps 0.2 lc rgb "#1f77b4" title "vek", \
     datafile using 1:(atleast($6)) with points pt 7 ps 0.1 lc rgb "#2ca02c" title "best a double u allows"
unset multiplot
