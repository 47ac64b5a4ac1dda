/* SPDX-License-Identifier: MIT */
/* The parent project's library: a two-sided lognormal interval probability. */
#ifndef VEK_PARENT_STATS_H
#define VEK_PARENT_STATS_H
double parent_interval_probability(double lo, double hi, double mu, double sigma);
#endif
