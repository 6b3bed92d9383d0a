"""Builds the extension module with the project's CMake build, so that the
package drives the same MEX file and the same libraries as drive-voltage,
and puts the module, the MEX file and the platform library side by side in
the package.

    pip install --no-build-isolation ./python

PELMARO_CMAKE_ARGS adds arguments to the configure step (say, a generator).
"""
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT = Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(PROJECT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DPELMARO_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("PELMARO_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "pelmarostivkane_python"], check=True)

        built = build / "python" / "pelmarostivkane"
        module = Path(self.get_ext_fullpath(ext.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        (core,) = built.glob("_core*.so")
        shutil.copy2(core, module)
        for companion in ("Pelmarostivkane.mexa64", "libmexplatform.so"):
            shutil.copy2(built / companion, module.parent / companion)


setup(ext_modules=[Extension("pelmarostivkane._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
