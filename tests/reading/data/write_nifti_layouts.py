#!/usr/bin/python3
"""Writes NIfTI files of several values a voxel, colours, complex numbers, general matrices, scaled
integers, axes past the fifth and a slice off the origin with nibabel, for LayoutsOfValuesTest.

Usage: write_nifti_layouts.py FOLDER

Each layout is written as a single file (NAME.nii) and as a header beside its voxels (NAME.hdr and
NAME.img). FOLDER/manifest.txt holds a line for each layout whose values a volume of the workstation
shows: its name, the kind of volume ("scalar": one value a voxel, x fastest; "tensor": the six values
xx, xy, xz, yy, yz, zz of a voxel's symmetric matrix, as the NIfTI standard orders its lower
triangle), the file of those values as nibabel reads them (little-endian doubles; a layout read into a colour
volume has a second line, NAME/colours, of each voxel's first three values), and the twelve
numbers of nibabel's affine (its first three rows, voxel indices to right, anterior, superior mm),
fields separated by "|". Needs Debian's python3-nibabel and python3-numpy.
"""
import os
import sys

import nibabel as nib
import numpy as np

folder = sys.argv[1]
manifest = []


def save(name, data, intent=None, dtype=None, slope=None, inter=0.0, affine=None, params=()):
    image = nib.Nifti1Image(data, np.eye(4) if affine is None else affine)
    if dtype is not None:
        image.set_data_dtype(dtype)
    if intent:
        image.header.set_intent(intent, params)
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
    path = os.path.join(folder, name.replace('/', '-') + '.f64')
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

# Colours of one colour a voxel under the intents of several values a voxel: colours still, whatever
# the intent, from one to three axes.
for intent in ('vector', 'symmetric matrix'):
    for name, colours in (('rgb24', rgb), ('rgba32', rgba)):
        tag = name + intent.split()[0]
        image = save(tag, colours, intent)
        alpha = colours['A'].astype(float) if 'A' in colours.dtype.names else None
        expect(tag, 'scalar', luminance(colours, alpha), image.affine)
        expect(tag + '/colours', 'colour', np.stack([colours[c].ravel(order='F') for c in 'RGB'], 1).ravel(),
               image.affine)
row = rgb[:, 0, 0].copy()
image = save('rgb24vector1d', row, 'vector')
assert image.header['dim'][0] == 1
expect('rgb24vector1d', 'scalar', luminance(row), image.affine)

# Several values a voxel read as colours: three, and four (the fourth no colour); 21, which no colour
# holds; a symmetric matrix of six.
for count in (3, 4, 21):
    values = np.arange(1, 2 * count + 1, dtype=np.float32).reshape(2, 1, 1, 1, count)
    image = save('vector%dcolours' % count, values, 'vector')
    if count != 21:
        expect('vector%dcolours/colours' % count, 'colour', values.reshape(2, count)[:, :3].ravel(), image.affine)

# Axes past the fifth: of one sample they are no axes; of two, two volumes, whatever the intent; and
# under several values a voxel, a layout no volume holds.
ones = np.arange(4, dtype=np.float32).reshape(2, 2, 1, 1, 1, 1)
for intent in ('vector', 'symmetric matrix'):
    tag = 'ones6' + intent.split()[0]
    image = save(tag, ones, intent)
    assert image.header['dim'][0] == 6
    expect(tag, 'scalar', scalar_values(image), image.affine)
    for axes in (6, 7):
        shape = (2, 2, 1, 1, 1) + (1,) * (axes - 6) + (2,)
        save('axis%d%s' % (axes, intent.split()[0]), np.arange(8, dtype=np.float32).reshape(shape), intent)
save('vector3axis6', np.arange(12, dtype=np.float32).reshape(2, 1, 1, 1, 3, 2), 'vector')

# Colours several to a voxel.
save('rgb24several', np.concatenate([rgb[:2, :1, :1, None, None]] * 3, axis=4), 'vector')

# General matrices: 2 x 3 a voxel.
save('genmatrix6', np.arange(12, dtype=np.float32).reshape(2, 1, 1, 1, 6), 'general matrix', params=(2, 3))

# Symmetric matrices on the tensor road: of two volumes, and scaled past what a float holds from each
# type a converter stores them in.
save('matrix6volumes', np.arange(24, dtype=np.float32).reshape(2, 1, 1, 2, 6), 'symmetric matrix')
small = np.array([[1, 0, 1, 2, 0, 1], [2, 1, 0, 1, 1, 3]])
for dtype, slope in ((np.int16, 3e38), (np.uint8, -3.4e38), (np.int32, 3e38), (np.float32, -3.4e38)):
    save('matrix6huge' + np.dtype(dtype).name, small.astype(dtype).reshape(2, 1, 1, 1, 6), 'symmetric matrix',
         dtype, slope, 0.0)

# 128-bit floats, which nibabel neither writes nor reads ("data code 1536 not supported"): a file of
# doubles given their data type, each value followed by eight bytes of zeros.
save('float128', np.array([[[1.5]], [[-2.0]]]))
path = os.path.join(folder, 'float128.nii')
with open(path, 'r+b') as out:
    out.seek(70)
    out.write(np.array([1536, 128], dtype='<i2').tobytes())
    out.seek(352)
    out.write(b''.join(np.float64(v).tobytes() + bytes(8) for v in (1.5, -2.0)))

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

# Four dimensions of one value a voxel, for the tensor road: two volumes and three.
save('series', np.arange(16, dtype=np.int16).reshape(2, 2, 2, 2))
save('series3', np.arange(24, dtype=np.int16).reshape(2, 2, 2, 3))

with open(os.path.join(folder, 'manifest.txt'), 'w') as out:
    out.write('\n'.join(manifest) + '\n')
