"""Builds a simulation grid of each kind and prints its nodes."""
import selvarant as s

ref = s.Date(15, s.January, 2021)
grids = {
    "equal, 2 years x 4": s.core_TimeDateGrid_Equal(ref, 2, 4),
    "custom, end of quarter": s.core_TimeDateGrid_Custom(ref, 1, "endofquarter"),
    "times": s.core_TimeDateGrid_Times(ref, [0.25 * i for i in range(11)]),
    "dates": s.core_TimeDateGrid_Dates(ref, [ref + s.Period(k, s.Months) for k in (1, 3, 6, 12)]),
}
for name, grid in grids.items():
    print(f"{name}: {len(grid)} nodes")
    for date, time in zip(grid.dates(), grid.times()):
        print(f"  {date.ISO()}  t = {time:.6f}")
