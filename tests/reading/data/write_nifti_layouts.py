#!/usr/bin/python3
"""Writes NIfTI files of several values a voxel, colours, complex numbers, scaled integers and a slice
off the origin with nibabel, for LayoutsOfValuesTest.

Usage: write_nifti_layouts.py FOLDER

Each layout is written as a single file (NAME.nii) and as a header beside its voxels (NAME.hdr and
NAME.img). FOLDER/manifest.txt holds a line for each layout whose values a volume of the workstation
shows: its name, the kind of volume ("scalar": one value a voxel, x fastest; "tensor": the six values
xx, xy, xz, yy, yz, zz of a voxel's symmetric matrix, as the NIfTI standard orders its lower
triangle), the file of those values as nibabel reads them (little-endian doubles), and the twelve
numbers of nibabel's affine (its first three rows, voxel indices to right, anterior, superior mm),
fields separated by "|". Needs Debian's python3-nibabel and python3-numpy.
"""
import os
import sys

import nibabel as nib
import numpy as np

folder = sys.argv[1]
manifest = []


def save(name, data, intent=None, dtype=None, slope=None, inter=0.0, affine=None):
    image = nib.Nifti1Image(data, np.eye(4) if affine is None else affine)
    if dtype is not None:
        image.set_data_dtype(dtype)
    if intent:
        image.header.set_intent(intent)
    for extension in ('.nii', '.hdr'):
        path = os.path.join(folder, name + extension)
        nib.save(image, path)
        if slope is not None:
            # nibabel writes the values it is given unscaled, and refuses a slope for colours: the
            # scale factor is set in the header as a converter sets it (scl_slope, scl_inter at 112).
            with open(path, 'r+b') as out:
                out.seek(112)
                out.write(np.array([slope, inter], dtype='<f4').tobytes())
    return nib.load(os.path.join(folder, name + '.nii'))


def expect(name, kind, values, affine):
    path = os.path.join(folder, name + '.f64')
    np.asarray(values, dtype='<f8').tofile(path)
    numbers = ' '.join(repr(float(v)) for v in np.asarray(affine)[:3, :].ravel())
    manifest.append('|'.join((name, kind, path, numbers)))


def scalar_values(image):
    return np.asarray(image.get_fdata()).ravel(order='F')


def luminance(rgb, alpha=None):
    """The grey the workstation shows of a colour: the reader's luminance of its unscaled bytes."""
    grey = (2125.0 * rgb['R'] + 7154.0 * rgb['G'] + 721.0 * rgb['B']) / 10000.0
    return (grey * alpha if alpha is not None else grey).ravel(order='F')


# Several values a voxel: vectors of 2 and 3, every intent a vector is written with, and none.
ramp = np.arange(1, 13, dtype=np.float32)
save('vector2', ramp.reshape(2, 3, 1, 1, 2, order='F'), 'vector')
save('vector3', ramp.reshape(2, 2, 1, 1, 3, order='F'), 'vector')
save('displacement3', ramp.reshape(2, 2, 1, 1, 3, order='F'), 'displacement vector')
save('rgbvector3', ramp.reshape(2, 2, 1, 1, 3, order='F'), 'rgb vector')
save('none3', ramp.reshape(2, 2, 1, 1, 3, order='F'))

# Symmetric matrices: of six values (3 x 3), and of counts no triangle holds.
for count in (7, 11):
    save('matrix%d' % count, np.arange(1, count + 1, dtype=np.float32).reshape(1, 1, 1, 1, count), 'symmetric matrix')
stored = np.array([[3, -1, 4, 1, 5, 9], [2, 6, -5, 3, 5, 8], [9, 7, 9, 3, 2, -3]], dtype=np.int16)  # 3 voxels
matrix6 = save('matrix6', stored.reshape(3, 1, 1, 1, 6), 'symmetric matrix', np.int16, 0.5, 1.0)
lower = np.asarray(matrix6.get_fdata()).reshape(3, 6)  # a11 a21 a22 a31 a32 a33
expect('matrix6', 'tensor', lower[:, [0, 1, 3, 2, 4, 5]].ravel(), matrix6.affine)
save('matrix6float', stored.astype(np.float32).reshape(3, 1, 1, 1, 6), 'symmetric matrix')

# Colours, with and without a slope: a colour's bytes are never scaled.
rgb = np.zeros((3, 2, 1), dtype=[('R', 'u1'), ('G', 'u1'), ('B', 'u1')])
rgb['R'] = np.arange(6).reshape(3, 2, 1) * 40
rgb['G'] = 255 - rgb['R']
rgb['B'] = 7
for name, slope in (('rgb24', None), ('rgb24slope', 3.0)):
    image = save(name, rgb, slope=slope, inter=2.0)
    expect(name, 'scalar', luminance(rgb), image.affine)
rgba = np.zeros((3, 2, 1), dtype=[('R', 'u1'), ('G', 'u1'), ('B', 'u1'), ('A', 'u1')])
for c in 'RGB':
    rgba[c] = rgb[c]
rgba['A'] = np.arange(6).reshape(3, 2, 1) % 3
for name, slope in (('rgba32', None), ('rgba32slope', 3.0)):
    image = save(name, rgba, slope=slope, inter=2.0)
    expect(name, 'scalar', luminance(rgba, rgba['A'].astype(float)), image.affine)

# Complex numbers.
save('complex64', (np.arange(4) + 1j * np.arange(4)).astype(np.complex64).reshape(2, 2, 1))

# Integers above 2^24 scaled: from the integer, in double precision (nibabel's float64).
big = (np.arange(6, dtype=np.int64) + (1 << 24) + 1).astype(np.int32).reshape(3, 2, 1)
image = save('int32scaled', big, dtype=np.int32, slope=1.0, inter=0.5)
expect('int32scaled', 'scalar', scalar_values(image), image.affine)

# A slice off the origin: 2 x 2 mm voxels, 3 mm thick, its first voxel at 5, 6, 7 mm.
affine = np.diag([2.0, 2.0, 3.0, 1.0])
affine[:3, 3] = [5, 6, 7]
image = save('slice', np.arange(6, dtype=np.float32).reshape(3, 2), affine=affine)
assert image.header['dim'][0] == 2
expect('slice', 'scalar', scalar_values(image), image.affine)

# Four dimensions of one value a voxel, for the tensor road.
save('series', np.arange(16, dtype=np.int16).reshape(2, 2, 2, 2))

with open(os.path.join(folder, 'manifest.txt'), 'w') as out:
    out.write('\n'.join(manifest) + '\n')
