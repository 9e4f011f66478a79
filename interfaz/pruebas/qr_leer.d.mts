export function qr_leer(lado: number, camino: string): string;
